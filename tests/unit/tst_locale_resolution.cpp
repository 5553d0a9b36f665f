/*
 * Checks resolveAppLocale, which picks the app's locale from the stored Pref::locale setting, an
 * optional device locale, or English. A stored choice wins and leaves Pref::currentLocale as it
 * was; without one, a supported device locale is used with its territory kept, anything else gives
 * English, and the chosen language is written into Pref::currentLocale. Each row sets both prefs
 * before resolving, since Pref lives for the whole run.
 */
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include "helpers/locale_resolution.h"
#include "helpers/pref.h"
#include "run_task.h"

class TstLocaleResolution : public QObject {
  Q_OBJECT
  QTemporaryDir home_;

 private slots:
  // Pref must be set up in the temporary home before any row reads or writes it.
  void initTestCase() {
    QVERIFY(home_.isValid());
    runTask(Pref::initializeBoxIn(home_.path()));
  }

  void resolve_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("device");  // empty: no device locale
    QTest::addColumn<QString>("language");
    QTest::addColumn<QLocale::Territory>("territory");  // AnyTerritory: not checked
    // "untouched" is written before each row, so a row expecting it proves resolution did not
    // write currentLocale.
    QTest::addColumn<QString>("currentLocale");         // "untouched": not written
    QTest::newRow("stored wins over device") << "de"
                                             << "en_US"
                                             << "de" << QLocale::AnyTerritory << "untouched";
    QTest::newRow("stored without device") << "zh"
                                           << ""
                                           << "zh" << QLocale::AnyTerritory << "untouched";
    // A stored choice wins even on an unsupported device and still writes nothing.
    QTest::newRow("stored on unsupported device") << "en"
                                                  << "fr_FR"
                                                  << "en" << QLocale::AnyTerritory << "untouched";
    // The device's territory survives, e.g. de_AT resolves to German with Austria, and de is
    // written.
    QTest::newRow("device German (Austria) keeps its country") << ""
                                                               << "de_AT"
                                                               << "de" << QLocale::Austria << "de";
    QTest::newRow("device Chinese (Taiwan)") << ""
                                             << "zh_TW"
                                             << "zh" << QLocale::Taiwan << "zh";
    QTest::newRow("device English (UK)") << ""
                                         << "en_GB"
                                         << "en" << QLocale::UnitedKingdom << "en";
    // An unsupported device language resolves to English, and en is written.
    QTest::newRow("device French falls back to English") << ""
                                                         << "fr_FR"
                                                         << "en" << QLocale::AnyTerritory << "en";
    QTest::newRow("device C locale") << ""
                                     << "C"
                                     << "en" << QLocale::AnyTerritory << "en";
    // With no device locale at all the result is English, written as en.
    QTest::newRow("no device locale") << ""
                                      << ""
                                      << "en" << QLocale::AnyTerritory << "en";
  }
  void resolve() {
    QFETCH(QString, stored);
    QFETCH(QString, device);
    QFETCH(QString, language);
    QFETCH(QLocale::Territory, territory);
    QFETCH(QString, currentLocale);
    Pref::locale(stored);
    Pref::currentLocale(QStringLiteral("untouched"));

    std::optional<QLocale> deviceLocale;
    // An empty column means no device locale at all, not QLocale of an empty string.
    if (!device.isEmpty()) deviceLocale = QLocale(device);
    const QLocale resolved = resolveAppLocale(deviceLocale);

    // The language is compared by its code, so en, de or zh.
    QCOMPARE(QLocale::languageToCode(resolved.language()), language);
    if (territory != QLocale::AnyTerritory) QCOMPARE(resolved.territory(), territory);
    QCOMPARE(Pref::currentLocale(), currentLocale);
    // Resolution never changes the stored choice.
    QCOMPARE(Pref::locale(), stored);
  }
};

QTEST_GUILESS_MAIN(TstLocaleResolution)
#include "tst_locale_resolution.moc"
