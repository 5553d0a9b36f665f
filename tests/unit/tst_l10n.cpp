/*
 * Checks the AppLocalizations variants for English, German and Chinese, which variant() builds
 * from a bare language name. Every entry id must have non-empty texts that differ between all
 * three languages, and no two ids may share the same three texts. Chosen entries must match
 * character for character, including blanks, line feeds and full-width punctuation. Further tests
 * cover agreement between accessors, Qt properties and text(id), which locale picks which variant
 * with fallback to English, canonical codes for deprecated subtags, and the order and codes of
 * availableLocale.
 */
#include <QSet>
#include <QTest>

#include "gen_l10n/app_localizations.h"
#include "helpers/available_locale.h"

namespace {
// The caller owns the returned variant.
std::unique_ptr<AppLocalizations> variant(const char *language) {
  return lookupAppLocalizations(QLocale(QString::fromLatin1(language)));
}
}  // namespace

class TstL10n : public QObject {
  Q_OBJECT
 private slots:
  void everyEntryHasThreeDistinctLanguages() {
    const auto en = variant("en"), de = variant("de"), zh = variant("zh");
    // The table is expected to hold at least 50 entries.
    const QStringList ids = AppLocalizations::entryIds();
    QVERIFY(ids.size() >= 50);
    // Holds each id's three texts, so two ids with the same triple are caught.
    QSet<QStringList> seen;
    for (const QString &id : ids) {
      const QStringList versions{en->text(id), de->text(id), zh->text(id)};
      // A text made only of blanks counts as empty.
      for (const QString &v : versions) QVERIFY2(!v.trimmed().isEmpty(), qPrintable(id));
      // A variant that forgot its translation would repeat another language's text.
      QVERIFY2(
          versions[0] != versions[1] && versions[1] != versions[2] && versions[0] != versions[2],
          qPrintable(id));
      // Shared texts are one entry, not two copies that can drift apart.
      QVERIFY2(!seen.contains(versions), qPrintable(id + " duplicates another entry"));
      // Inserted only after the duplicate check, so an id never matches its own triple.
      seen.insert(versions);
    }
  }

  // Compared exactly, so leading or trailing blanks, line feeds and punctuation must survive as
  // written.
  void exactTexts_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("zh");
    QTest::newRow("leading blank") << "signIn"
                                   << " Sign In"
                                   << " Anmelden"
                                   << " 登录";
    QTest::newRow("leading blank, capitals") << "authenticate"
                                             << " AUTHENTICATE"
                                             << " AUTHENTIFIZIEREN"
                                             << " 认证";
    QTest::newRow("trailing blank") << "joinUsOn"
                                    << "Join Us on "
                                    << "Begleiten Sie uns auf "
                                    << "加入我们在 ";
    // Only the Chinese text ends in a blank.
    QTest::newRow("trailing blank in zh only") << "instructions"
                                               << "Instructions:"
                                               << "Anweisungen:"
                                               << "说明: ";
    QTest::newRow("line feed and coin sign")
        << "koruRequired"
        << "You need to have KORU Ø\nto use the service"
        << "Sie müssen KORU Ø besitzen,\num den Dienst nutzen zu können"
        << "需要拥有KORU Ø\n才能使用本服务";
    QTest::newRow("full-width comma") << "errorServer"
                                      << "Please Retry,\nChoose Another Country"
                                      << "Bitte erneut versuchen,\nWählen Sie ein anderes Land"
                                      << "请重试，\n选择另一个国家";
    QTest::newRow("full-width exclamation") << "checkYourNetwork"
                                            << "Check your Network!"
                                            << "Überprüfen Sie Ihr Netzwerk!"
                                            << "检查您的网络！";
    QTest::newRow("named entry") << "appCloseYES"
                                 << "YES, Close the APP"
                                 << "JA, schließen Sie die APP"
                                 << "是的，关闭应用程序";
    QTest::newRow("named entry 2")
        << "randLowPriceServer"
        << "You will connect to a Random Low Priced Server"
        << "Sie werden mit einem zufälligen Niedrigpreis-Server verbinden"
        << "您将连接到一个随机的低价服务器";
    QTest::newRow("blank inside zh") << "costPerGb"
                                     << "COST per GB"
                                     << "KOSTEN pro GB"
                                     << "每 GB 的成本";
    // The German text may be shorter than the English one.
    QTest::newRow("short German") << "noCancel"
                                  << "No, Cancel"
                                  << "Nein"
                                  << "不，取消";
    QTest::newRow("shared by two screens") << "unableToOpenLink"
                                           << "Unable to open link"
                                           << "Link konnte nicht geöffnet werden"
                                           << "无法打开链接";
    QTest::newRow("shared by two screens 2") << "termsOfService"
                                             << "Terms of Service"
                                             << "Nutzungsbedingungen"
                                             << "服务条款";
    QTest::newRow("arrow")
        << "copyApiKey"
        << "2. Go to the settings page --> copy the API Key"
        << "2. Gehen Sie zur Einstellungsseite --> kopieren Sie den API-Schlüssel"
        << "2. 转到设置页面 --> 复制API密钥";
  }
  void exactTexts() {
    QFETCH(QString, id);
    QFETCH(QString, en);
    QFETCH(QString, de);
    QFETCH(QString, zh);
    // A fresh variant is looked up for each language.
    QCOMPARE(variant("en")->text(id), en);
    QCOMPARE(variant("de")->text(id), de);
    QCOMPARE(variant("zh")->text(id), zh);
  }

  // The accessor, the Qt property of the same name and text(id) must all agree; an unknown id and
  // objectName, which every QObject has, both give an empty string.
  void accessorsAndPropertiesAgree() {
    const auto de = variant("de");
    QCOMPARE(de->signIn(), QStringLiteral(" Anmelden"));
    QCOMPARE(de->property("signIn").toString(), de->signIn());
    QCOMPARE(de->text(QStringLiteral("noSuchEntry")), QString());
    QCOMPARE(de->text(QStringLiteral("objectName")), QString());
  }

  // Each row gives a locale name, whether it is supported, and the variant lookup must return,
  // with English for anything unsupported.
  void lookupByLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QString>("variant");
    QTest::newRow("German (Austria)") << "de_AT" << true << "de";
    QTest::newRow("German (Switzerland)") << "de-CH" << true << "de";
    QTest::newRow("bare en") << "en" << true << "en";
    QTest::newRow("English (India)") << "en_IN" << true << "en";
    // Script and region are ignored, so traditional Chinese in Taiwan still picks zh.
    QTest::newRow("traditional Chinese") << "zh_Hant_TW" << true << "zh";
    QTest::newRow("Chinese (China)") << "zh_CN" << true << "zh";
    QTest::newRow("French") << "fr_FR" << false << "en";
    // iw is unsupported and falls back to English.
    QTest::newRow("deprecated Hebrew subtag") << "iw" << false << "en";
    QTest::newRow("C locale") << "C" << false << "en";
  }
  void lookupByLanguage() {
    QFETCH(QString, locale);
    QFETCH(bool, supported);
    QFETCH(QString, variant);
    QCOMPARE(isSupportedLocale(QLocale(locale)), supported);
    QCOMPARE(lookupAppLocalizations(QLocale(locale))->localeName(), variant);
  }

  // Old language subtags map to their current codes: iw to he and in to id.
  void deprecatedSubtagsAreCanonical() {
    QCOMPARE(canonicalLanguageCode(QLocale(QStringLiteral("iw"))), QStringLiteral("he"));
    QCOMPARE(canonicalLanguageCode(QLocale(QStringLiteral("in_ID"))), QStringLiteral("id"));
  }

  // Tags carry a region that differs from the language code; the flag code follows the region,
  // e.g. en-gb gives code en and flag gb.
  void availableLocaleOrder() {
    QStringList tags, names, codes, flags;
    for (const AvailableLocale &l : availableLocale()) {
      tags << l.tag;
      names << l.name;
      codes << l.languageCode();
      flags << l.flagCode();
    }
    QCOMPARE(tags, (QStringList{"en-gb", "zh-cn", "de-de"}));
    QCOMPARE(names, (QStringList{"English", "Chinese", "German"}));
    QCOMPARE(codes, (QStringList{"en", "zh", "de"}));
    QCOMPARE(flags, (QStringList{"gb", "cn", "de"}));
    // The view form is a list of maps with code and flag keys, in the same order.
    const QVariantMap first = availableLocaleForViews().first().toMap();
    QCOMPARE(first.value("code").toString(), QStringLiteral("en"));
    QCOMPARE(first.value("flag").toString(), QStringLiteral("gb"));
  }
};

QTEST_GUILESS_MAIN(TstL10n)
#include "tst_l10n.moc"
