// Signing in against a real pellora-devnet: what each answer leads to and what is stored
// after it, the API-key form's rules (exactly 64 characters, paste, one attempt at a time)
// and what it shows. Pauses are sped up; their order and count are what is checked.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "account/sign_in.h"
#include "devnet_process.h"
#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "pages/login/LoginFormState.h"
#include "run_task.h"
#include "screen_fixture.h"
#include "toasts/Toasts.h"

using namespace std::chrono_literals;

namespace {
// Passed to Delay::setSpeedup in initTestCase; the timing checks below go through Delay::scaled,
// so they follow the same factor.
constexpr double kSpeedup = 20;
// 64 characters, so the form accepts it, but the devnet does not know it; the refused rows use it.
const QString kUnknownKey = QString(64, QLatin1Char('e'));
// Parses a JSON array of devnet rules; text that is not an array gives an empty array.
QJsonArray rules(const QByteArray &json) { return QJsonDocument::fromJson(json).array(); }
}  // namespace

class TstSignIn : public QObject {
  Q_OBJECT
  DevnetProcess devnet_;
  QTemporaryDir box_;
  QNetworkAccessManager nam_;

  // Builds a fresh ApiServices on the devnet's HTTP base, with the lookup and terms paths below it
  // and no CA file. `limit` is the time limit the time-out rows shorten.
  std::unique_ptr<ApiServices> api(std::chrono::milliseconds limit = 7000ms) {
    const QString b = devnet_.httpBase();
    auto a = std::make_unique<ApiServices>(
        ApiEndpoints{b, b + "lookup/", b + "terms.md", QString()}, &nam_);
    a->setTimeLimit(limit);
    return a;
  }
  // Counts GET requests on the account path in the devnet's log; the doubled slash is part of the
  // raw path the server logs.
  int accountRequests() {
    return devnet_.requests("GET", QRegularExpression("^//v1/accounts$")).size();
  }

 private slots:
  // The devnet must be running before any row. The speedup, the preference box in a temporary
  // directory and the English texts the toast checks compare against all hold for the whole run.
  void initTestCase() {
    QVERIFY(devnet_.start());
    Delay::setSpeedup(kSpeedup);
    runTask(Pref::initializeBoxIn(box_.path()));
    L10n::install(lookupAppLocalizations(QLocale(QLocale::English)));
  }
  // Each row starts with a devnet holding no rules and no logged requests, empty preferences and
  // no toasts, so request counts and stored values belong to that row alone.
  void init() {
    QVERIFY(devnet_.reset());
    runTask(Pref::clear());
    Toasts::instance()->clear();
  }

  // Columns: the key, devnet rules, the time limit in ms, the expected outcome kind, the account
  // requests that reached the server, and whether the user ends logged in with the key still
  // stored. Rows show a 500 tried three times, one failure followed by a second try, a 403 ending
  // at once, and a refused key being dropped.
  void outcomes_data() {
    QTest::addColumn<QString>("key");  // "demo" for the simulator's demo key
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("keyKept");
    QTest::newRow("accepted") << "demo" << QByteArray("[]") << 7000 << int(SignInOutcome::Accepted)
                              << 1 << true << true;
    QTest::newRow("refused") << kUnknownKey << QByteArray("[]") << 7000
                             << int(SignInOutcome::Refused) << 1 << false << false;
    QTest::newRow("three failures")
        << "demo" << QByteArray("[{\"path\":\"//v1/accounts\",\"status\":500}]") << 7000
        << int(SignInOutcome::Failed) << 3 << false << true;
    QTest::newRow("failure, then accepted")
        << "demo" << QByteArray("[{\"path\":\"//v1/accounts\",\"status\":500,\"times\":1}]") << 7000
        << int(SignInOutcome::Accepted) << 2 << true << true;
    QTest::newRow("another status ends it")
        << "demo" << QByteArray("[{\"path\":\"//v1/accounts\",\"status\":403}]") << 7000
        << int(SignInOutcome::Other) << 1 << false << true;
    QTest::newRow("time-out") << "demo" << QByteArray("[{\"path\":\"//v1/**\",\"never\":true}]")
                              << 300 << int(SignInOutcome::TimedOut) << 1 << false << true;
  }
  void outcomes() {
    QFETCH(QString, key);
    QFETCH(QByteArray, rules);
    QFETCH(int, limitMs);
    QFETCH(int, kind);
    QFETCH(int, requests);
    QFETCH(bool, loggedIn);
    QFETCH(bool, keyKept);
    // The demo key is known only once the devnet has started, so data rows name it by the marker
    // "demo".
    if (key == "demo") key = devnet_.demoKey();
    QVERIFY(devnet_.addRules(::rules(rules)));
    auto a = api(std::chrono::milliseconds(limitMs));
    QElapsedTimer clock;
    clock.start();
    const SignInOutcome out = runTask(signIn(*a, key));
    QCOMPARE(int(out.kind), kind);
    QCOMPARE(accountRequests(), requests);
    // A 2 s pause after every failure, never shorter.
    if (kind == SignInOutcome::Failed) QVERIFY(clock.elapsed() >= 3 * Delay::scaled(2s).count());
    // A deposit address is stored exactly when the user ends logged in.
    QCOMPARE(Pref::isLoggedIn(), loggedIn);
    QCOMPARE(Pref::token(), keyKept ? key : QString());
    QCOMPARE(Pref::depAdr().isEmpty(), !loggedIn);
  }

  // Exactly 64 characters, every one counted, enable "Sign In".
  void enablingRule_data() {
    // The rows show that raw characters are counted: a trailing blank makes 64 and enables the
    // button, a trailing line break makes 65 and disables it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("disabled");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("63") << QString(63, 'a') << true;
    QTest::newRow("64") << QString(64, 'a') << false;
    QTest::newRow("65") << QString(65, 'a') << true;
    QTest::newRow("63 and a blank") << QString(63, 'a') + ' ' << false;
    QTest::newRow("64 and a line break") << QString(64, 'a') + '\n' << true;
  }
  void enablingRule() {
    QFETCH(QString, key);
    QFETCH(bool, disabled);
    LoginFormState form;
    form.setKey(key);
    QCOMPARE(form.signInDisabled(), disabled);
  }

  // Paste replaces the whole field; an empty clipboard changes nothing.
  void pasteReplaces() {
    // 70 characters, more than the 64 the button needs, so the test can see the paste is kept
    // whole rather than cut.
    QString clipboard = QString(70, 'p');
    ScreenContext context = ScreenContext::program();
    // The form reads the clipboard through its context, so the test supplies a lambda over a local
    // it can change later.
    context.clipboardText = [&clipboard] { return clipboard; };
    LoginFormState form;
    form.setContext(context);
    form.setKey("typed");
    form.paste();
    QCOMPARE(form.key(), QString(70, 'p'));  // stands in full, and leaves the button disabled
    QVERIFY(form.signInDisabled());
    // With the clipboard now empty, the 70 characters must stay in the field.
    clipboard.clear();
    form.paste();
    QCOMPARE(form.key(), QString(70, 'p'));
  }

  // What the form shows after each answer; a second press while busy starts nothing.
  void formOutcomes_data() {
    // Columns: key, devnet rules, the routes the form asks for, the single expected toast text
    // (empty for none), and whether the key stays in the field. The 100 ms delay on the accepted
    // row keeps the attempt running while the second press lands.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("keyLeft");
    QTest::newRow("accepted") << "demo"
                              << QByteArray("[{\"path\":\"//v1/accounts\",\"delayMs\":100}]")
                              << QStringList{"/onboardingwrap"} << QString() << true;
    QTest::newRow("refused") << kUnknownKey << QByteArray("[]") << QStringList()
                             << "Login Failed, Please try again" << false;
    QTest::newRow("time-out") << "demo" << QByteArray("[{\"path\":\"//v1/**\",\"never\":true}]")
                              << QStringList() << "Request Timed Out" << true;
  }
  void formOutcomes() {
    QFETCH(QString, key);
    QFETCH(QByteArray, rules);
    QFETCH(QStringList, routes);
    QFETCH(QString, toast);
    QFETCH(bool, keyLeft);
    if (key == "demo") key = devnet_.demoKey();
    QVERIFY(devnet_.addRules(::rules(rules)));
    ScreenRecorder rec;
    ScreenContext context = rec.context(nullptr);
    // Each attempt gets its own ApiServices with a 300 ms limit, short enough for the time-out
    // row, where the never-answer rule holds every request.
    context.newApi = [this] { return api(300ms); };
    LoginFormState form;
    form.setContext(context);
    form.setKey(key);
    QSignalSpy ended(&form, &LoginFormState::attemptEnded);
    // signIn returns at once with the attempt under way; signingIn is already true before the
    // event loop runs.
    form.signIn();
    QVERIFY(form.signingIn());
    form.signIn();  // busy: nothing new
    // Waits up to 10 s of real time for attemptEnded; the single account request counted next
    // shows the second press sent nothing.
    QVERIFY(ended.wait(10000));
    QVERIFY(!form.signingIn());
    QCOMPARE(accountRequests(), 1);
    QCOMPARE(rec.routes, routes);
    // The toast texts come from the English localisation installed in initTestCase.
    QCOMPARE(Toasts::instance()->texts(), toast.isEmpty() ? QStringList() : QStringList{toast});
    QCOMPARE(form.key(), keyLeft ? key : QString());
  }
};

QTEST_MAIN(TstSignIn)
#include "tst_sign_in.moc"
