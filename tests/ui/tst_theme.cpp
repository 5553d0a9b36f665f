/*
 * Pins the theme's values: exact ARGB colours, gradient colours, stops and end points, each named
 * text style's font and colour, and that the bundled fonts are registered. AppTheme is read both
 * through static helpers and through its instance, and its TextStyle properties are also walked
 * through the meta-object, as QML sees them. QTEST_MAIN provides the GUI application the font
 * checks run under.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

#include "theme/AppTheme.h"
#include "theme/Fonts.h"

class TstTheme : public QObject {
  Q_OBJECT

 private slots:
  void colours_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QRgb>("argb");
    // Every row shares this magenta's RGB; only the alpha byte differs.
    const QColor magenta = QColor::fromRgba(AppTheme::kMagenta);
    // Alpha 0x99 is 153, which is 0.6 × 255.
    QTest::newRow("backColor") << AppTheme::backColor() << QRgb(0x99CC1B99);
    // 0.1 × 255 = 25.5 rounds up to 26
    QTest::newRow("switchColor") << AppTheme::switchColor() << QRgb(0x1ACC1B99);
    // The opacity replaces the alpha; it does not multiply backColor's 0.6.
    QTest::newRow("dialog fill") << AppTheme::withOpacity(AppTheme::backColor(), 0.9)
                                 << QRgb(0xE6CC1B99);
    // Opacity 1.0 and 0.0 give alpha 0xFF and 0x00, the two ends of the range.
    QTest::newRow("opaque") << AppTheme::withOpacity(magenta, 1.0) << QRgb(0xFFCC1B99);
    QTest::newRow("clear") << AppTheme::withOpacity(magenta, 0.0) << QRgb(0x00CC1B99);
  }
  void colours() {
    QFETCH(QColor, colour);
    QFETCH(QRgb, argb);
    // rgba() compares all four channels at once, so an alpha off by one fails.
    QCOMPARE(colour.rgba(), argb);
  }

  void gradients() {
    AppTheme *theme = AppTheme::instance();
    ThemeGradient *background = theme->backgroundGradient();
    // Three colours, matching the three stops 0, 0.5 and 1 checked next.
    QCOMPARE(background->colors(),
             (QList<QColor>{QColor::fromRgba(0xFFCC1B99), QColor::fromRgba(0xFF040308),
                            QColor::fromRgba(0xFF471288)}));
    QCOMPARE(background->stops(), (QList<qreal>{0.0, 0.5, 1.0}));
    QCOMPARE(theme->sheetGradient()->stops(), (QList<qreal>{0.0, 0.3, 1.0}));
    QCOMPARE(theme->buttonGradient()->colors().first(), QColor::fromRgba(0xFF45108A));

    // Turned clockwise about the centre: the start corner moves up and right of top left.
    const QSizeF square(200, 200);
    // Start and end points are computed from the target size, in pixel coordinates.
    const QPointF start = background->startPoint(square);
    const QPointF end = background->endPoint(square);
    QVERIFY(start.x() > 0 && start.y() < 0);
    // The turn keeps the midpoint at the centre of the 200 by 200 square.
    QCOMPARE((start + end) / 2, QPointF(100, 100));
    // The direction is the square's diagonal, π/4, plus 0.2 radians; with y pointing down, a
    // clockwise turn adds to the angle.
    QVERIFY(qAbs(std::atan2(end.y() - start.y(), end.x() - start.x()) - (M_PI / 4 + 0.2)) < 1e-9);

    // Unturned, centre left to centre right.
    const ThemeGradient *button = theme->buttonGradient();
    // Unturned, the line runs along the vertical middle, y = 50 / 2 = 25.
    QCOMPARE(button->startPoint(QSizeF(480, 50)), QPointF(0, 25));
    QCOMPARE(button->endPoint(QSizeF(480, 50)), QPointF(480, 25));
  }

  void textStyles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("spacing");
    // Weights compare as QFont::Weight values, 700 for bold and 400 for normal.
    const int bold = QFont::Bold, regular = QFont::Normal;
    QTest::newRow("button") << "buttonTextStyle" << 13 << bold << QColor(Qt::white) << 0.5;
    QTest::newRow("field sub") << "fieldSubTextStyle" << 13 << bold << QColor::fromRgba(0xB3FFFFFF)
                               << 0.0;
    QTest::newRow("country price")
        << "selectCountryPriceTextStyle" << 13 << bold << QColor::fromRgba(0xFF9E9E9E) << 0.0;
    QTest::newRow("circle sub") << "homeCircleSubTextStyle" << 13 << regular << QColor(Qt::white)
                                << 0.0;
    QTest::newRow("blink") << "selectCountryTextStyleBlink" << 15 << bold
                           << QColor::fromRgba(0xFFFFFF00) << 0.0;
    QTest::newRow("onboarding") << "onBoardingTextStyle" << 15 << bold
                                << QColor::fromRgba(0xCCFFFFFF) << 0.5;
    QTest::newRow("logout") << "logoutTextStyle" << 17 << bold << QColor::fromRgba(0xFFFF5252)
                            << 0.5;
    // An invalid QColor marks a style without a colour, so only hasColor is checked for that row.
    QTest::newRow("product name, no colour") << "pelloraStyle" << 21 << bold << QColor() << 2.0;
  }
  void textStyles() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, weight);
    QFETCH(QColor, colour);
    QFETCH(qreal, spacing);
    // Styles are looked up by the same names as their QML properties.
    const TextStyle *style = AppTheme::instance()->textStyle(name);
    QVERIFY(style);
    QCOMPARE(style->font().pixelSize(), size);
    QCOMPARE(style->font().weight(), weight);
    QCOMPARE(style->font().letterSpacing(), spacing);
    QCOMPARE(style->hasColor(), colour.isValid());
    if (colour.isValid()) QCOMPARE(style->color(), colour);
    // Every style's first family must be the bundled Montserrat family name as registered.
    QCOMPARE(style->font().families().first(), Fonts::montserrat());
  }

  void everyStyleIsReachableFromQml() {
    const QMetaObject *mo = AppTheme::instance()->metaObject();
    int styles = 0;
    // Starting at propertyOffset counts only properties AppTheme declares, not those inherited
    // from QObject.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
      const QMetaProperty p = mo->property(i);
      // Properties are matched by type name, so only TextStyle pointers are counted.
      if (QByteArray(p.typeName()) != "TextStyle*") continue;
      ++styles;
      auto *style = p.read(AppTheme::instance()).value<TextStyle *>();
      QVERIFY2(style, p.name());
      // Each style's objectName must equal its property name, the name textStyles looks it up by.
      QCOMPARE(style->objectName(), QString::fromLatin1(p.name()));
    }
    // The count pins the number of styles; adding or removing one means changing this number.
    QCOMPARE(styles, 20);
  }

  void bundledFontsAreRegistered() {
    QVERIFY2(Fonts::montserrat().startsWith("Montserrat"), qPrintable(Fonts::montserrat()));
    QVERIFY2(Fonts::jost().startsWith("Jost"), qPrintable(Fonts::jost()));
    // Both weights must resolve to the bundled family rather than a system substitute.
    for (int weight : {QFont::Normal, QFont::Bold}) {
      QFont f(Fonts::montserrat());
      f.setWeight(QFont::Weight(weight));
      // QFontInfo reports the font actually matched, so a system substitute would show a different
      // family or weight.
      QCOMPARE(QFontInfo(f).family(), Fonts::montserrat());
      QCOMPARE(QFontInfo(f).weight(), weight);
    }
  }
};

QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
