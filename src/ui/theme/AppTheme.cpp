/*
 * Builds the theme's single instance: three gradients from fixed colour stops and a table of text
 * styles. Each style is turned into a TextStyle named after its entry and kept in table order,
 * which the index-based getters in the header rely on. Every style starts from baseFont, so all of
 * them share Montserrat with the CJK fallback.
 */
#include "theme/AppTheme.h"

#include <cmath>

#include "theme/Fonts.h"

namespace {
struct StyleSpec {
  const char *name;
  int pixelSize;
  bool bold;
  QColor color;  // invalid: inherits
  qreal letterSpacing;
};
}  // namespace

AppTheme::AppTheme() : fontFamily_(Fonts::montserrat()), jostFamily_(Fonts::jost()) {
  const QList<QColor> violet = {QColor::fromRgba(kMagenta), QColor::fromRgba(0xFF040308),
                                QColor::fromRgba(0xFF471288)};
  // Gradient ends are given in a box from -1 to 1: the background and sheet gradients run
  // diagonally from top-left to bottom-right, and the button gradient runs horizontally across the
  // middle.
  const QPointF topLeft(-1, -1), bottomRight(1, 1), centreLeft(-1, 0), centreRight(1, 0);
  background_ = new ThemeGradient(violet, {0.0, 0.5, 1.0}, topLeft, bottomRight, 0.2, this);
  sheet_ = new ThemeGradient(violet, {0.0, 0.3, 1.0}, topLeft, bottomRight, 0.25, this);
  button_ = new ThemeGradient(
      {QColor::fromRgba(0xFF45108A), QColor::fromRgba(0xFF3D065F), QColor::fromRgba(0xFF10054D)},
      {0.0, 0.5, 1.0}, centreLeft, centreRight, 0.0, this);

  // The position of each entry here is the index used by its getter in AppTheme.h, so moving or
  // inserting an entry shifts every style getter after it.
  const StyleSpec specs[] = {
      {"buttonTextStyle", 13, true, QColor::fromRgba(0xFFFFFFFF), 0.5},
      {"ipTextStyle", 13, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"fieldSubWhiteBoldTextStyle", 13, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"fieldSubTextStyle", 13, true, QColor::fromRgba(0xB3FFFFFF), 0},
      {"selectNodesPriceTextStyle", 13, true, QColor::fromRgba(0xB3FFFFFF), 0},
      {"selectCountryPriceTextStyle", 13, true, QColor::fromRgba(0xFF9E9E9E), 0},
      {"fieldSubWhiteTextStyle", 13, false, QColor::fromRgba(0xFFFFFFFF), 0},
      {"homeCircleSubTextStyle", 13, false, QColor::fromRgba(0xFFFFFFFF), 0},
      {"fieldNetworkErrorTextStyle", 15, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"fieldTextStyle", 15, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"selectCountryTextStyle", 15, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"homeCircleTextStyle", 15, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"selectCountryTextStyleBlink", 15, true, QColor::fromRgba(0xFFFFFF00), 0},
      {"greenTitleStyle", 15, true, QColor::fromRgba(0xB3FFFFFF), 0},
      {"onBoardingTextStyle", 15, true, QColor::fromRgba(0xCCFFFFFF), 0.5},
      {"fieldTitleTextStyle", 17, true, QColor::fromRgba(0xFFFFFFFF), 0},
      {"appBarTextStyle", 17, true, QColor::fromRgba(0xFFFFFFFF), 0.5},
      {"errorTitleStyle", 17, true, QColor::fromRgba(0xFFFFFFFF), 0.5},
      {"logoutTextStyle", 17, true, QColor::fromRgba(0xFFFF5252), 0.5},
      {"pelloraStyle", 21, true, QColor(), 2.0},
  };
  for (const StyleSpec &s : specs) {
    QFont font = baseFont();
    font.setPixelSize(s.pixelSize);
    font.setWeight(s.bold ? QFont::Bold : QFont::Normal);
    // Spacing is set only when non-zero, so entries with 0 keep the font's default spacing instead
    // of an explicit absolute 0.
    if (s.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
    auto *style = new TextStyle(font, s.color, this);
    // textStyle() finds styles by this object name.
    style->setObjectName(QString::fromLatin1(s.name));
    styles_.append(style);
  }
}

AppTheme *AppTheme::instance() {
  static AppTheme *theme = new AppTheme;  // lives for the whole run, like the views using it
  return theme;
}

AppTheme *AppTheme::create(QQmlEngine *, QJSEngine *) {
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

QFont AppTheme::baseFont() const {
  QFont font(fontFamily_);
  font.setFamilies({fontFamily_, QString::fromLatin1(Fonts::kCjkFallback)});
  return font;
}

QColor AppTheme::withOpacity(QColor color, qreal opacity) {
  // For example, opacity 0.6 gives 153.0 + 0.5 = 153.5, floored to 153, and 0.1 gives 25.5 + 0.5 =
  // 26.0, so 26.
  color.setAlpha(static_cast<int>(std::floor(255.0 * opacity + 0.5)));
  return color;
}

TextStyle *AppTheme::textStyle(const QString &name) const {
  // A linear search by object name; the first match wins.
  for (TextStyle *s : styles_) {
    if (s->objectName() == name) return s;
  }
  return nullptr;
}
