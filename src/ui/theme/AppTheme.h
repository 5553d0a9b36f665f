// The shared look: the two theme colours, the three background gradients and the named
// text styles, one instance for every view. Style names follow the screens' vocabulary in
// lower camel case; `pelloraStyle` is the heading that spells the product name.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QQmlEngine>

#include "theme/TextStyle.h"
#include "theme/ThemeGradient.h"

// A single QObject shared by C++ through instance() and by QML through create(). Every property is
// constant, since the gradients and styles are built once in the constructor and never replaced.
// They are created as children of the theme, so they live as long as it does.
class AppTheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QColor backColor READ backColor CONSTANT)
  Q_PROPERTY(QColor switchColor READ switchColor CONSTANT)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
  Q_PROPERTY(QString jostFamily READ jostFamily CONSTANT)
  Q_PROPERTY(QFont baseFont READ baseFont CONSTANT)
  Q_PROPERTY(ThemeGradient *backgroundGradient READ backgroundGradient CONSTANT)
  Q_PROPERTY(ThemeGradient *sheetGradient READ sheetGradient CONSTANT)
  Q_PROPERTY(ThemeGradient *buttonGradient READ buttonGradient CONSTANT)
  Q_PROPERTY(TextStyle *buttonTextStyle READ buttonTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *ipTextStyle READ ipTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *fieldSubWhiteBoldTextStyle READ fieldSubWhiteBoldTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *fieldSubTextStyle READ fieldSubTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *selectNodesPriceTextStyle READ selectNodesPriceTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *selectCountryPriceTextStyle READ selectCountryPriceTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *fieldSubWhiteTextStyle READ fieldSubWhiteTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *homeCircleSubTextStyle READ homeCircleSubTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *fieldNetworkErrorTextStyle READ fieldNetworkErrorTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *fieldTextStyle READ fieldTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *selectCountryTextStyle READ selectCountryTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *homeCircleTextStyle READ homeCircleTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *selectCountryTextStyleBlink READ selectCountryTextStyleBlink CONSTANT)
  Q_PROPERTY(TextStyle *greenTitleStyle READ greenTitleStyle CONSTANT)
  Q_PROPERTY(TextStyle *onBoardingTextStyle READ onBoardingTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *fieldTitleTextStyle READ fieldTitleTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *appBarTextStyle READ appBarTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *errorTitleStyle READ errorTitleStyle CONSTANT)
  Q_PROPERTY(TextStyle *logoutTextStyle READ logoutTextStyle CONSTANT)
  Q_PROPERTY(TextStyle *pelloraStyle READ pelloraStyle CONSTANT)

 public:
  // The source of both theme colours and the first stop of the background and sheet gradients.
  static constexpr QRgb kMagenta = 0xFFCC1B99;

  // The one instance; QML receives the same object.
  static AppTheme *instance();
  // Marks the instance as owned by C++, so the JavaScript engine never deletes the object it is
  // handed; both parameters are unused.
  static AppTheme *create(QQmlEngine *, QJSEngine *);

  // `color` with its alpha replaced by 255 × opacity, halves rounding up.
  Q_INVOKABLE static QColor withOpacity(QColor color, qreal opacity);

  // Magenta at 0.6 opacity: alpha 153 after withOpacity's rounding.
  static QColor backColor() { return withOpacity(QColor::fromRgba(kMagenta), 0.6); }
  // Magenta at 0.1 opacity: 25.5 rounds up to alpha 26.
  static QColor switchColor() { return withOpacity(QColor::fromRgba(kMagenta), 0.1); }
  QString fontFamily() const { return fontFamily_; }
  QString jostFamily() const { return jostFamily_; }
  // Montserrat with the Chinese fallback: the font of every text without a named style.
  QFont baseFont() const;
  ThemeGradient *backgroundGradient() const { return background_; }
  ThemeGradient *sheetGradient() const { return sheet_; }
  ThemeGradient *buttonGradient() const { return button_; }

  // Each getter indexes styles_ by the position of its entry in the constructor's table, so the
  // table and these getters must keep the same order and count.
  TextStyle *buttonTextStyle() const { return styles_.at(0); }
  TextStyle *ipTextStyle() const { return styles_.at(1); }
  TextStyle *fieldSubWhiteBoldTextStyle() const { return styles_.at(2); }
  TextStyle *fieldSubTextStyle() const { return styles_.at(3); }
  TextStyle *selectNodesPriceTextStyle() const { return styles_.at(4); }
  TextStyle *selectCountryPriceTextStyle() const { return styles_.at(5); }
  TextStyle *fieldSubWhiteTextStyle() const { return styles_.at(6); }
  TextStyle *homeCircleSubTextStyle() const { return styles_.at(7); }
  TextStyle *fieldNetworkErrorTextStyle() const { return styles_.at(8); }
  TextStyle *fieldTextStyle() const { return styles_.at(9); }
  TextStyle *selectCountryTextStyle() const { return styles_.at(10); }
  TextStyle *homeCircleTextStyle() const { return styles_.at(11); }
  TextStyle *selectCountryTextStyleBlink() const { return styles_.at(12); }
  TextStyle *greenTitleStyle() const { return styles_.at(13); }
  TextStyle *onBoardingTextStyle() const { return styles_.at(14); }
  TextStyle *fieldTitleTextStyle() const { return styles_.at(15); }
  TextStyle *appBarTextStyle() const { return styles_.at(16); }
  TextStyle *errorTitleStyle() const { return styles_.at(17); }
  TextStyle *logoutTextStyle() const { return styles_.at(18); }
  // Index 19, the last entry: the only style with an invalid colour, so its text inherits the
  // colour, and the one with the widest spacing, 2.0.
  TextStyle *pelloraStyle() const { return styles_.at(19); }

  // The style of that name, or null.
  Q_INVOKABLE TextStyle *textStyle(const QString &name) const;

 private:
  AppTheme();  // private, so that QML takes the one instance through create()

  // Family name from Fonts::montserrat(), and the first family of baseFont.
  QString fontFamily_;
  // Family name from Fonts::jost(); no text style uses it, and it is only exposed as a property.
  QString jostFamily_;
  // Diagonal violet gradient with stops at 0, 0.5 and 1.
  ThemeGradient *background_;
  // Same colours as background_, with the middle stop moved to 0.3.
  ThemeGradient *sheet_;
  // The only gradient that runs left to right through the centre.
  ThemeGradient *button_;
  // Twenty styles in table order, each also found by name through textStyle().
  QList<TextStyle *> styles_;
};
