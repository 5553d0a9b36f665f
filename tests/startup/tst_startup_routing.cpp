// Where a run begins: the first-run wrapper and the loading screen against a real
// pellora-devnet with scripted answers, with the connection reported by a stand-in monitor,
// in sped-up time.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "devnet_process.h"
#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "pages/loading/LoadPageState.h"
#include "pages/onboardingwrap/OnBoardingWrapperState.h"
#include "run_task.h"
#include "screen_fixture.h"
#include "toasts/Toasts.h"

using namespace std::chrono_literals;

namespace {
// Handed to Delay::setSpeedup once in initTestCase; the waits in wrapperRoutes come from
// Delay::scaled, so they follow the factor set here.
constexpr double kSpeedup = 50;
// A token the account service refuses: rows with knownKey false expect /login, the "Signed out"
// toast and a cleared token.
const QString kUnknownKey = QString(64, QLatin1Char('e'));
}  // namespace

// One devnet process, one box directory and one network manager serve every row; init resets the
// devnet, the recorder and the prefs before each row.
class TstStartupRouting : public QObject {
  Q_OBJECT

  DevnetProcess devnet_;
  // Holds the Pref box for the whole run; each row empties it with Pref::clear in init.
  QTemporaryDir box_;
  // Every ApiServices built by contextFor takes this manager's address, so it must outlive each
  // screen the tests create.
  QNetworkAccessManager nam_;
  // Rebuilt in init so recorded routes, dialogs and connectivity settings never carry over from an
  // earlier row.
  std::unique_ptr<ScreenRecorder> rec_;

  // Each call of newApi builds a fresh ApiServices against the devnet with the given time limit;
  // loadingRoutes passes 300 ms for the time-out row, so a request that never gets an answer ends
  // in the dialog, and 7000 ms otherwise.
  ScreenContext contextFor(QObject *screen, std::chrono::milliseconds timeLimit) {
    ScreenContext c = rec_->context(screen);
    const QString base = devnet_.httpBase();
    // this, base and timeLimit are captured by value, so the factory stays usable after contextFor
    // returns.
    c.newApi = [this, base, timeLimit] {
      auto api = std::make_unique<ApiServices>(
          ApiEndpoints{base, base + "lookup/", base + "terms.md", QString()}, &nam_);
      api->setTimeLimit(timeLimit);
      return api;
    };
    return c;
  }

  // The account paths asked for, in order, repeats in a row counted once.
  QStringList accountPaths() {
    QStringList paths;
    for (const QJsonValue &v : devnet_.requests("GET", QRegularExpression("^//v1/"))) {
      const QString path = v.toObject().value("path").toString();
      if (paths.isEmpty() || paths.last() != path) paths << path;
    }
    return paths;
  }

 private slots:
  void initTestCase() {
    QVERIFY(box_.isValid());
    QVERIFY(devnet_.start());
    runTask(Pref::initializeBoxIn(box_.path()));
    Delay::setSpeedup(kSpeedup);
  }

  // Defaults for every row: a reset devnet, a fresh recorder, cleared prefs, terms not agreed, the
  // demo key the devnet accepts, and the English catalogue; each row overrides only what it tests.
  void init() {
    QVERIFY(devnet_.reset());
    rec_ = std::make_unique<ScreenRecorder>();
    runTask(Pref::clear());
    Pref::agreeTerms(false);
    Pref::token(devnet_.demoKey());
    L10n::install(lookupAppLocalizations(QLocale(QLocale::English)));
  }

  void wrapperRoutes_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("agreeTerms");
    QTest::addColumn<QString>("connection");  // "up", "none", "unknown"
    QTest::addColumn<QString>("route");
    QTest::newRow("first run") << false << false << "up"
                               << "/onboarding";
    QTest::newRow("terms accepted") << false << true << "up"
                                    << "/login";
    QTest::newRow("signed in") << true << false << "up"
                               << "/loading";
    QTest::newRow("signed in, terms accepted") << true << true << "up"
                                               << "/loading";
    // Without a connection the route is /network, whatever the prefs say.
    QTest::newRow("no connection") << false << true << "none"
                                   << "/network";
    // When the monitor cannot tell, routing goes by the prefs as if connected: here the first-run
    // result.
    QTest::newRow("monitor cannot tell") << false << false << "unknown"
                                         << "/onboarding";
  }
  // Routes from the prefs and the connection. Unless offline, the first route must not come before
  // the scaled 3000 ms; a further wait past the transition must show no second route, and the
  // wrapper must be gone.
  void wrapperRoutes() {
    QFETCH(bool, loggedIn);
    QFETCH(bool, agreeTerms);
    QFETCH(QString, connection);
    QFETCH(QString, route);
    Pref::isLoggedIn(loggedIn);
    Pref::agreeTerms(agreeTerms);
    // Only "none" changes the kinds; "up" keeps the recorder's default connection.
    if (connection == "none") rec_->connectivity.kinds = {ConnectivityKind::None};
    rec_->connectivity.unavailable = connection == "unknown";

    auto *wrapper = new OnBoardingWrapperState;
    // QPointer turns null when the wrapper is destroyed, so the check at the end reads no dangling
    // pointer.
    QPointer<OnBoardingWrapperState> alive(wrapper);
    wrapper->setContext(rec_->context(wrapper));
    QElapsedTimer clock;
    clock.start();
    wrapper->start();
    QTRY_VERIFY_WITH_TIMEOUT(!rec_->routes.isEmpty(), 10000);
    if (connection != "none") {
      // The minimum routing time holds only online; with no connection the route to /network may
      // come at once.
      QVERIFY(clock.elapsed() >= Delay::scaled(3000ms).count());
    }
    // Past the routing time and the transition: still the one route.
    QTest::qWait(int(Delay::scaled(3000ms).count()) + ScreenRecorder::kTransitionMs + 100);
    QCOMPARE(rec_->routes, QStringList{route});
    QVERIFY(!alive);
  }

  void loadingRoutes_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("knownKey");
    QTest::addColumn<bool>("storedAddress");
    QTest::addColumn<QString>("connection");
    // The toast column is the expected text or empty for none; paths is the expected accountPaths
    // list.
    QTest::addColumn<QString>("route");  // "" = none
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("timeoutDialog");
    QTest::addColumn<QStringList>("paths");

    const QString svc = "//v1/services/vpn", acc = "//v1/accounts", bal = "//v1/accounts/balance";
    // Without a stored address: node list, then accounts, then balance.
    QTest::newRow("all answered") << "en" << QByteArray("[]") << true << false << "up"
                                  << "/home"
                                  << "" << false << QStringList{svc, acc, bal};
    // A stored deposit address saves the accounts request.
    QTest::newRow("stored deposit address: no account request")
        << "en" << QByteArray("[]") << true << true << "up"
        << "/home"
        << "" << false << QStringList{svc, bal};
    // The refused balance is followed by a key check on accounts, which leads to sign-out.
    QTest::newRow("refused key") << "en" << QByteArray("[]") << false << true << "up"
                                 << "/login"
                                 << "Signed out" << false << QStringList{svc, bal, acc};
    QTest::newRow("refused key, German")
        << "de" << QByteArray("[]") << false << false << "up"
        << "/login"
        << "Abgemeldet" << false << QStringList{svc, acc, bal, acc};
    // The key check after a failed balance succeeds, so the user stays signed in and goes to
    // /network instead of /login.
    QTest::newRow("balance fails, key accepted")
        << "en" << QByteArray("[{\"path\":\"//v1/accounts/balance\",\"status\":503}]") << true
        << false << "up"
        << "/network"
        << "" << false << QStringList{svc, acc, bal, acc};
    QTest::newRow("node list fails")
        << "en" << QByteArray("[{\"path\":\"//v1/services/vpn\",\"status\":503}]") << true << true
        << "up"
        << "/network"
        << "" << false << QStringList{svc, bal};
    // Every v1 request hangs; only the node list is asked, the 300 ms limit ends it, and no route
    // follows.
    QTest::newRow("time-out") << "en" << QByteArray("[{\"path\":\"//v1/**\",\"never\":true}]")
                              << true << true << "up"
                              << ""
                              << "" << true << QStringList{svc};
    QTest::newRow("no connection") << "en" << QByteArray("[]") << true << true << "none"
                                   << "/network"
                                   << "" << false << QStringList();
    QTest::newRow("monitor cannot tell") << "en" << QByteArray("[]") << true << true << "unknown"
                                         << "/home"
                                         << "" << false << QStringList{svc, bal};
  }
  void loadingRoutes() {
    QFETCH(QString, language);
    QFETCH(QByteArray, rules);
    QFETCH(bool, knownKey);
    QFETCH(bool, storedAddress);
    QFETCH(QString, connection);
    QFETCH(QString, route);
    QFETCH(QString, toast);
    QFETCH(bool, timeoutDialog);
    QFETCH(QStringList, paths);
    L10n::install(lookupAppLocalizations(QLocale(language)));
    // Rules go in after init's reset, so they hold for this row only.
    QVERIFY(devnet_.addRules(QJsonDocument::fromJson(rules).array()));
    Pref::isLoggedIn(true);
    Pref::token(knownKey ? devnet_.demoKey() : kUnknownKey);
    if (storedAddress) Pref::depAdr("stored-address");
    if (connection == "none") rec_->connectivity.kinds = {ConnectivityKind::None};
    rec_->connectivity.unavailable = connection == "unknown";
    // Arguments of Toasts::shown used below: index 1 is the kind, index 2 the text.
    QSignalSpy toasts(Toasts::instance(), &Toasts::shown);

    auto *screen = new LoadPageState;
    QPointer<LoadPageState> alive(screen);
    bool finished = false;
    connect(screen, &LoadPageState::finished, this, [&finished] { finished = true; });
    screen->setContext(contextFor(screen, timeoutDialog ? 300ms : 7000ms));
    screen->start();
    // The screen may end by emitting finished or by deleting itself; either one ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(finished || !alive, 30000);
    // Requests still running after the screen left must change nothing.
    QTest::qWait(ScreenRecorder::kTransitionMs + 300);

    QCOMPARE(rec_->routes, route.isEmpty() ? QStringList() : QStringList{route});
    QCOMPARE(toasts.size(), toast.isEmpty() ? 0 : 1);
    if (!toast.isEmpty()) {
      // The sign-out toast comes as a Success kind, not as an error.
      QCOMPARE(toasts.first().at(1).value<Toasts::Kind>(), Toasts::Success);
      QCOMPARE(toasts.first().at(2).toString(), toast);
    }
    QCOMPARE(rec_->dialogs.size(), timeoutDialog ? 1 : 0);
    if (timeoutDialog) {
      QCOMPARE(rec_->dialogs.first().screen, QString("ErrorPage"));
      QCOMPARE(rec_->dialogs.first().properties.value("type").toString(), QString("other"));
      QCOMPARE(rec_->dialogs.first().properties.value("message").toString(),
               QString("Request Timed Out"));
      QVERIFY(alive);  // the loading screen stays under the dialog
    }
    if (connection != "none") QCOMPARE(accountPaths(), paths);
    // Routing to /login also clears the token, the deposit address and the signed-in flag.
    if (route == "/login") {
      QCOMPARE(Pref::token(), QString());
      QCOMPARE(Pref::depAdr(), QString());
      QCOMPARE(Pref::isLoggedIn(), false);
    } else if (connection != "none") {
      QCOMPARE(Pref::isLoggedIn(), true);
    }
    // If the screen already deleted itself, data() is null and the delete does nothing.
    delete alive.data();
  }

  // The screen closed while its requests ran: their outcome navigates and shows nothing.
  void goneBeforeTheAnswers() {
    // Delaying the node-list answer by 300 ms gives time to delete the screen while that request
    // is still open.
    QVERIFY(devnet_.addRules(
        QJsonDocument::fromJson("[{\"path\":\"//v1/services/vpn\",\"delayMs\":300}]").array()));
    Pref::isLoggedIn(true);
    Pref::token(kUnknownKey);
    QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
    auto *screen = new LoadPageState;
    screen->setContext(contextFor(screen, 7000ms));
    screen->start();
    QTRY_VERIFY(!devnet_.requests("GET", QRegularExpression("^//v1/services/vpn$")).isEmpty());
    // Deleting the screen here leaves the rest of the startup requests running without it.
    delete screen;
    // The key check is the last request; the toast and the route would follow it.
    QTRY_VERIFY_WITH_TIMEOUT(
        devnet_.requests("GET", QRegularExpression("^//v1/accounts$")).size() >= 2, 10000);
    // Gives the key check's answer time to arrive before checking that nothing reacted to it.
    QTest::qWait(300);
    QCOMPARE(rec_->routes, QStringList());
    QCOMPARE(toasts.size(), 0);
    QCOMPARE(rec_->dialogs.size(), 0);
  }
};

QTEST_GUILESS_MAIN(TstStartupRouting)
#include "tst_startup_routing.moc"
