// The country list's search over shown (localised) names and the node list's names.
#include <QTest>

#include "gen_l10n/app_localizations.h"
#include "helpers/translate_country.h"
#include "models/country_search.h"

class TstCountrySearch : public QObject {
  Q_OBJECT
 private slots:
  // A row is found when the folded query occurs in the folded shown name or the folded service
  // name.
  void matches_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("serviceName");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    QTest::newRow("German name, umlaut") << "de"
                                         << "at"
                                         << "Austria"
                                         << "öster" << true;
    // "Oster" finds "Österreich", so folding must drop both case and the umlaut.
    QTest::newRow("German name, no umlaut typed") << "de"
                                                  << "at"
                                                  << "Austria"
                                                  << "Oster" << true;
    // The service name is searched as well, whatever language is shown.
    QTest::newRow("service name in German") << "de"
                                            << "at"
                                            << "Austria"
                                            << "austr" << true;
    QTest::newRow("Chinese name") << "zh"
                                  << "de"
                                  << "Germany"
                                  << "德" << true;
    QTest::newRow("service name in Chinese") << "zh"
                                             << "de"
                                             << "Germany"
                                             << "germ" << true;
    QTest::newRow("accent in the name") << "de"
                                        << "cw"
                                        << "Curacao"
                                        << "curacao" << true;
    // An accented query folds to the same form as the plain service name.
    QTest::newRow("accent typed") << "en"
                                  << "cw"
                                  << "Curacao"
                                  << "Curaçao" << true;
    // "STATES" falls in the middle of "United States", so a match is not only at the start.
    QTest::newRow("capitals") << "en"
                              << "us"
                              << "United States"
                              << "STATES" << true;
    // Blanks around the query are ignored.
    QTest::newRow("blanks around") << "en"
                                   << "fr"
                                   << "France"
                                   << "  fra " << true;
    // An empty query matches every country.
    QTest::newRow("empty") << "zh"
                           << "fr"
                           << "France"
                           << "" << true;
    QTest::newRow("no match") << "en"
                              << "fr"
                              << "France"
                              << "xyz" << false;
    // Only the shown language and the service name are searched, so another language's name is not
    // found.
    QTest::newRow("another language's name") << "en"
                                             << "de"
                                             << "Germany"
                                             << "deutsch" << false;
  }
  void matches() {
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, serviceName);
    QFETCH(QString, query);
    QFETCH(bool, found);
    // Shows the name in the row's language, with the service name as fallback.
    const QString shown = translateCountry(QStringView(language), code, serviceName);
    // All three strings go through the same fold before matching, so matches itself only compares
    // folded forms.
    QCOMPARE(CountrySearch::matches(CountrySearch::fold(query), CountrySearch::fold(shown),
                                    CountrySearch::fold(serviceName)),
             found);
  }
};

QTEST_GUILESS_MAIN(TstCountrySearch)
#include "tst_country_search.moc"
