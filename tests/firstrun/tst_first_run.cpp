// The first-run screens and the settings, windowless: the terms against a real
// pellora-devnet (kept, packaged and downloaded text, the slow line, accept and close), the
// language picker's tick and apply, the settings entries, in sped-up time.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "build_settings.h"
#include "devnet_process.h"
#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "pages/language/LanguageSelectionState.h"
#include "pages/onboarding/OnBoardingPageState.h"
#include "pages/settings/SettingsPageState.h"
#include "pages/terms/TermsMarkdown.h"
#include "pages/terms/TermsPageState.h"
#include "run_task.h"
#include "screen_fixture.h"
#include "toasts/Toasts.h"

using namespace std::chrono_literals;

namespace {
// Handed to Delay::setSpeedup. Waits on screen timers go through Delay::scaled instead of being
// written as raw times.
constexpr double kSpeedup = 50;
// Stands for terms text saved earlier in Pref::termsData.
const QString kKept = QStringLiteral("# Kept terms\n\nThe copy of an earlier download.");
// Parses a JSON array of devnet rules; text that is not valid JSON gives an empty array.
QJsonArray rules(const QByteArray &json) { return QJsonDocument::fromJson(json).array(); }
}  // namespace

class TstFirstRun : public QObject {
  Q_OBJECT
  DevnetProcess devnet_;
  QTemporaryDir dir_;
  QNetworkAccessManager nam_;
  // Records the routes, dialogs, closed dialogs and restarts the screens ask for through their
  // context. init recreates it for every test.
  std::unique_ptr<ScreenRecorder> rec_;
  QList<QPair<QString, qreal>> sheets_;
  QStringList links_;
  bool linkOpens_ = true;

  // Starts from the recorder's context and swaps in three hooks. newApi builds a new ApiServices
  // against the devnet on each call, with a 2 s limit. Sheets and links are recorded, and openLink
  // answers with linkOpens_.
  ScreenContext contextFor(QObject *screen) {
    ScreenContext c = rec_->context(screen);
    const QString base = devnet_.httpBase();
    c.newApi = [this, base] {
      auto api = std::make_unique<ApiServices>(
          ApiEndpoints{base, base + "lookup/", base + "terms.md", QString()}, &nam_);
      api->setTimeLimit(2000ms);
      return api;
    };
    c.showSheet = [this](const QString &s, qreal h) { sheets_.append({s, h}); };
    c.openLink = [this](const QString &url) {
      links_ << url;
      return linkOpens_;
    };
    return c;
  }
  // A packaged copy of `chars` characters; "" names a file that does not exist.
  QString packaged(int chars) {
    // Any negative count names a path in the temporary directory that is never written. For
    // example, 101 gives terms-101.txt holding 101 'a' characters, and an open failure gives an
    // empty path.
    if (chars < 0) return dir_.filePath("missing.txt");
    const QString path = dir_.filePath(QStringLiteral("terms-%1.txt").arg(chars));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray(chars, 'a'));
    return path;
  }
  // Counts GET requests for exactly /terms.md that the devnet has seen since its last reset.
  int termsRequests() {
    return devnet_.requests("GET", QRegularExpression("^/terms\\.md$")).size();
  }

 private slots:
  void initTestCase() {
    QVERIFY(devnet_.start());
    Delay::setSpeedup(kSpeedup);
    runTask(Pref::initializeBoxIn(dir_.path()));
    L10n::install(lookupAppLocalizations(QLocale(QLocale::English)));
  }
  // Each row starts with no kept terms, no agreement, no chosen locale, English as the current
  // locale, no toasts, and a devnet with no rules or requests.
  void init() {
    QVERIFY(devnet_.reset());
    runTask(Pref::clear());
    Pref::termsData(QString());
    Pref::agreeTerms(false);
    Pref::locale(QString());
    Pref::currentLocale(QStringLiteral("en"));
    Toasts::instance()->clear();
    rec_ = std::make_unique<ScreenRecorder>();
    sheets_.clear();
    links_.clear();
    linkOpens_ = true;
  }

  // What is shown first, and after the download and the packaged copy have had their say.
  void termsText_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("packagedChars");  // -1: no packaged copy
    QTest::addColumn<bool>("downloadFails");
    QTest::addColumn<QString>("shown");  // "kept", "packaged", "download" or "" (spinner)
    QTest::addColumn<bool>("slowLine");
    QTest::newRow("kept, packaged not read") << kKept << 500 << true << "kept" << false;
    QTest::newRow("kept, replaced by the download") << kKept << 500 << false << "download" << false;
    // 100 and 101 straddle the limit: a packaged copy of 100 characters counts as none, leaving
    // the spinner and the slow line, while one of 101 is shown.
    QTest::newRow("packaged of 100 is not shown") << QString() << 100 << true << "" << true;
    QTest::newRow("packaged of 101 is shown") << QString() << 101 << true << "packaged" << false;
    QTest::newRow("packaged, replaced by the download")
        << QString() << 101 << false << "download" << false;
    QTest::newRow("nothing at all") << QString() << -1 << true << "" << true;
  }
  void termsText() {
    QFETCH(QString, kept);
    QFETCH(int, packagedChars);
    QFETCH(bool, downloadFails);
    QFETCH(QString, shown);
    QFETCH(bool, slowLine);
    // Every /terms.md request gets status 500, and the test then expects three requests instead of
    // one.
    if (downloadFails) QVERIFY(devnet_.addRules(rules(R"([{"path":"/terms.md","status":500}])")));
    Pref::termsData(kept);

    auto *state = new TermsPageState;
    state->setContext(contextFor(state));
    state->setPackagedTermsPath(packaged(packagedChars));
    // The first frame: the kept text, no spinner.
    QCOMPARE(state->termsText(), kept);
    state->start();

    // Every attempt of the download is over, and the 7 s have passed.
    QTRY_COMPARE(termsRequests(), downloadFails ? 3 : 1);
    // 200 ms of margin on top of the scaled 7 s wait.
    QTest::qWait(Delay::scaled(7000ms).count() + 200);
    // In the download case, the expected text is whatever Pref::termsData holds, so the page must
    // also have saved the download; the next check ties it to the devnet's terms.
    const QString expected = shown == "kept"       ? kept
                             : shown == "packaged" ? QString(packagedChars, 'a')
                             : shown == "download" ? Pref::termsData()
                                                   : QString();
    if (shown == "download") QVERIFY(Pref::termsData().contains("These terms govern"));
    QCOMPARE(state->termsText(), expected);
    QCOMPARE(state->showSlowMessage(), slowLine);
    delete state;
  }

  void termsButtons_data() {
    QTest::addColumn<bool>("agreedBefore");
    QTest::newRow("first run: accept") << false;
    QTest::newRow("from the settings: close") << true;
  }
  // Both paths must leave the terms agreed. On first run, accept routes to /login; from the
  // settings, close shuts one dialog and routes nowhere.
  void termsButtons() {
    QFETCH(bool, agreedBefore);
    Pref::agreeTerms(agreedBefore);
    auto *state = new TermsPageState;
    state->setContext(contextFor(state));
    QCOMPARE(state->agreed(), agreedBefore);
    if (agreedBefore)
      state->close();
    else
      state->accept();
    QVERIFY(Pref::agreeTerms());
    QCOMPARE(rec_->routes, agreedBefore ? QStringList() : QStringList{"/login"});
    QCOMPARE(rec_->dialogsClosed, agreedBefore ? 1 : 0);
    delete state;
  }

  void terms_markdownIsInert() {
    const QString html = TermsMarkdown::toRichText(
        "# T :rocket: :nosuchemoji:\n\n[site](https://example.org) "
        "![img](https://example.org/x.png) <script>alert(1)</script>");
    // The rocket shortcode becomes its emoji, while an unknown shortcode stays as typed. No img or
    // script tag may survive.
    QVERIFY(html.contains(QString::fromUtf8("\xF0\x9F\x9A\x80")));
    QVERIFY(html.contains(":nosuchemoji:"));
    QVERIFY(!html.contains("<img"));
    QVERIFY(!html.contains("<script"));
  }

  void languageTick_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("currentLocale");
    QTest::addColumn<QStringList>("taps");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<bool>("applyEnabled");
    // Rows show when apply is enabled: only when the ticked language differs from the stored one.
    // With nothing stored, the tick follows the current locale.
    QTest::newRow("system language, nothing chosen") << ""
                                                     << "de" << QStringList() << "de" << true;
    QTest::newRow("chosen zh") << "zh"
                               << "en" << QStringList() << "zh" << false;
    QTest::newRow("chosen zh, English tapped") << "zh"
                                               << "en" << QStringList{"en"} << "en" << true;
    QTest::newRow("chosen zh, back to Chinese") << "zh"
                                                << "en" << QStringList{"en", "zh"} << "zh" << false;
  }
  void languageTick() {
    QFETCH(QString, locale);
    QFETCH(QString, currentLocale);
    QFETCH(QStringList, taps);
    QFETCH(QString, ticked);
    QFETCH(bool, applyEnabled);
    Pref::locale(locale);
    Pref::currentLocale(currentLocale);
    LanguageSelectionState picker;
    for (const QString &code : taps) picker.select(code);
    QCOMPARE(picker.selectedLanguage(), ticked);
    QCOMPARE(picker.applyEnabled(), applyEnabled);
    QCOMPARE(Pref::locale(), locale);  // ticking stores nothing
  }

  void languageRows() {
    LanguageSelectionState picker;
    QStringList rows;
    for (const QVariant &v : picker.languages())
      rows << v.toMap().value("name").toString() + "/" + v.toMap().value("flag").toString();
    QCOMPARE(rows, (QStringList{"English/gb", "Chinese/cn", "German/de"}));
  }

  // A press before the application information is there restarts once it arrives.
  void languageApplyWaitsForTheAppInfo() {
    LanguageSelectionState picker;
    ScreenContext c = contextFor(&picker);
    // The application information arrives one scaled second late, so apply is pressed before it is
    // there.
    c.packageInfo = []() -> QCoro::Task<PackageInfo> {
      co_await Delay::wait(1000ms);
      co_return PackageInfo{QStringLiteral("pellora"), QStringLiteral("0.0.9")};
    };
    picker.setContext(c);
    picker.start();
    picker.select(QStringLiteral("de"));
    picker.apply();
    // The choice is stored at once and apply is disabled; the restart with the package name
    // follows once the information arrives.
    QCOMPARE(Pref::locale(), QStringLiteral("de"));
    QVERIFY(!picker.applyEnabled());
    QTRY_COMPARE(rec_->restarts, QStringList{"pellora"});
    // A second press must not cause another restart.
    picker.apply();
    QTest::qWait(50);
    QCOMPARE(rec_->restarts.size(), 1);
  }

  void settingsSheetHeight_data() {
    QTest::addColumn<int>("languages");
    QTest::addColumn<qreal>("share");
    // Three languages take 0.4 of the height, while seven and twelve both take 0.8.
    QTest::newRow("three") << 3 << 0.4;
    QTest::newRow("seven") << 7 << 0.8;
    QTest::newRow("twelve") << 12 << 0.8;
  }
  void settingsSheetHeight() {
    QFETCH(int, languages);
    QFETCH(qreal, share);
    QCOMPARE(SettingsPageState::languageSheetHeight(languages), share);
  }

  void settingsEntries() {
    SettingsPageState settings;
    settings.setContext(contextFor(&settings));
    settings.openLanguageSheet();
    QCOMPARE(sheets_.size(), 1);
    QCOMPARE(sheets_[0].first, "LanguageSelection");
    // 0.4 matches the three rows listed in languageRows.
    QCOMPARE(sheets_[0].second, 0.4);
    settings.openTerms();
    settings.openLogout();
    QCOMPARE(rec_->dialogs.size(), 2);
    QCOMPARE(rec_->dialogs[0].screen, "TermsPage");
    QCOMPARE(rec_->dialogs[1].screen, "LogoutPage");
    settings.openDiscord();
    settings.openTelegram();
    // The two link entries open the build settings' community and chat addresses, in that order.
    QCOMPARE(links_,
             (QStringList{BuildSettings::kCommunityServerUrl, BuildSettings::kChatChannelUrl}));
    QVERIFY(Toasts::instance()->texts().isEmpty());
    // When opening a link fails, a toast appears instead.
    linkOpens_ = false;
    settings.openDiscord();
    QCOMPARE(Toasts::instance()->texts(), QStringList{"Unable to open link"});
    // Closing settings shuts its dialog and routes nowhere.
    settings.close();
    QCOMPARE(rec_->dialogsClosed, 1);
    QVERIFY(rec_->routes.isEmpty());
  }

  void onboarding() {
    OnBoardingPageState page;
    page.setContext(contextFor(&page));
    page.openLanguageSheet();
    QCOMPARE(sheets_.size(), 1);
    QCOMPARE(sheets_[0].second, 0.4);
    QVERIFY(rec_->routes.isEmpty());
    // Only continueToTerms navigates; opening the language sheet routes nowhere.
    page.continueToTerms();
    QCOMPARE(rec_->routes, QStringList{"/terms"});
  }
};

QTEST_MAIN(TstFirstRun)
#include "tst_first_run.moc"
