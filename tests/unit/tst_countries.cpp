/*
 * Checks translateCountry, which maps a two-letter lower-case country code and a language to a
 * country name in en, de or zh and returns the given fallback for anything else. The table rows
 * reach it through an AppLocalizations object found from the language, other tests through a bare
 * language view. Exact table edges, special cases and inputs that must miss are covered, and
 * countryCodes is checked to list 250 codes, each named in all three languages.
 */
#include <QTest>

#include "gen_l10n/app_localizations.h"
#include "helpers/translate_country.h"

class TstCountries : public QObject {
  Q_OBJECT
 private slots:
  void translate_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("de en") << "en"
                           << "de"
                           << "Germany";
    QTest::newRow("de de") << "de"
                           << "de"
                           << "Deutschland";
    QTest::newRow("de zh") << "zh"
                           << "de"
                           << "德国";
    // ad and zw are the table's first and last codes, so both ends of the lookup are reached.
    QTest::newRow("first row") << "zh"
                               << "ad"
                               << "安道尔";
    QTest::newRow("last row") << "de"
                              << "zw"
                              << "Simbabwe";
    QTest::newRow("xk en") << "en"
                           << "xk"
                           << "Kosovo";
    QTest::newRow("xk de") << "de"
                           << "xk"
                           << "Kosovo";
    QTest::newRow("xk zh") << "zh"
                           << "xk"
                           << "科索沃";
    QTest::newRow("re de") << "de"
                           << "re"
                           << "Wiedervereinigung";
    // Some German entries keep the English name rather than having their own.
    QTest::newRow("um de keeps English") << "de"
                                         << "um"
                                         << "United States Minor Outlying Islands";
    QTest::newRow("ar zh") << "zh"
                           << "ar"
                           << "阿根廷";
    QTest::newRow("aq zh") << "zh"
                           << "aq"
                           << "南极洲";
    QTest::newRow("cw de") << "de"
                           << "cw"
                           << "Curaçao";
    QTest::newRow("kr zh") << "zh"
                           << "kr"
                           << "南朝鲜";
    // Lookup is exact: upper case, a leading blank, three letters or an embedded NUL all miss and
    // return the fallback.
    QTest::newRow("capitals") << "en"
                              << "DE"
                              << "fallback";
    QTest::newRow("empty") << "en"
                           << ""
                           << "fallback";
    QTest::newRow("unknown") << "zh"
                             << "zz"
                             << "fallback";
    QTest::newRow("padded") << "de"
                            << " de"
                            << "fallback";
    QTest::newRow("three letters") << "en"
                                   << "deu"
                                   << "fallback";
    // Two characters, 'a' then NUL, so the string has a code's length yet is not one.
    QTest::newRow("embedded NUL") << "en" << QString(QChar(u'a')) + QChar(0) << "fallback";
  }
  void translate() {
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    // The row's language picks the AppLocalizations variant passed to this overload.
    const auto l10n = lookupAppLocalizations(QLocale(language));
    QCOMPARE(translateCountry(*l10n, code, QStringLiteral("fallback")), expected);
  }

  // The two Chinese names are expected to differ, so neither code may borrow the other's entry.
  void antarcticaAndArgentinaDifferInChinese() {
    QVERIFY(translateCountry(u"zh", QStringLiteral("aq"), {}) !=
            translateCountry(u"zh", QStringLiteral("ar"), {}));
  }

  // With an empty fallback a non-empty result proves each code has its own name; the list must
  // hold exactly 250 codes, include xk, and contain only two-character lower-case codes.
  void everyCodeHasThreeNames() {
    const QStringList codes = countryCodes();
    QCOMPARE(codes.size(), 250);
    QVERIFY(codes.contains(QStringLiteral("xk")));
    for (const QString &code : codes) {
      QVERIFY2(code.size() == 2 && code == code.toLower(), qPrintable(code));
      for (const auto language : {u"en", u"de", u"zh"})
        QVERIFY2(!translateCountry(language, code, {}).isEmpty(), qPrintable(code));
    }
  }
};

QTEST_GUILESS_MAIN(TstCountries)
#include "tst_countries.moc"
