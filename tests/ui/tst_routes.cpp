/*
 * Checks that Routes::build maps each known route name to its screen and kind, and that the
 * wrapper route reads the login flag each time it is built. Preferences live in a temporary folder
 * bound once, and each data row sets the login flag before building. Names outside the table,
 * including near matches, yield no route and log a warning.
 */
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include "helpers/pref.h"
#include "run_task.h"
#include "shell/Routes.h"

class TstRoutes : public QObject {
  Q_OBJECT
  QTemporaryDir home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // The preference store must be bound to a folder before the login flag can be set or read.
    runTask(Pref::initializeBoxIn(home_.path()));
  }

  void buildsEveryNamedRoute_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("name");
    // Using RouteKind as a data column requires it to be known to Qt's meta-type system.
    QTest::addColumn<RouteKind>("kind");
    QTest::addColumn<QString>("screen");
    const auto table = RouteKind::Table;
    const auto generated = RouteKind::Generated;
    QTest::newRow("loading") << false << "/loading" << table << "LoadPage";
    QTest::newRow("wrapper, first run")
        << false << "/onboardingwrap" << table << "OnBoardingWrapper";
    // Signed in, the wrapper name builds LoadPage instead of the first-run wrapper.
    QTest::newRow("wrapper, signed in") << true << "/onboardingwrap" << table << "LoadPage";
    QTest::newRow("settings") << false << "/settings" << table << "SettingsPage";
    QTest::newRow("home") << true << "/home" << table << "HomePage";
    QTest::newRow("onboarding") << false << "/onboarding" << generated << "OnBoardingPage";
    QTest::newRow("terms") << false << "/terms" << generated << "TermsPage";
    QTest::newRow("login") << false << "/login" << generated << "LoginPage";
    QTest::newRow("network") << true << "/network" << generated << "NetworkPage";
  }
  void buildsEveryNamedRoute() {
    QFETCH(bool, loggedIn);
    QFETCH(QString, name);
    QFETCH(RouteKind, kind);
    QFETCH(QString, screen);
    Pref::isLoggedIn(loggedIn);
    // A failed lookup gives an empty optional, which fails the next check before any field is
    // read.
    const std::optional<Route> route = Routes::build(name);
    QVERIFY(route);
    QCOMPARE(route->name, name);
    QCOMPARE(route->kind, kind);
    QCOMPARE(route->screen, screen);
  }

  void wrapperDecidesAgainEachTimeItIsBuilt() {
    Pref::isLoggedIn(false);
    QCOMPARE(Routes::build("/onboardingwrap")->screen, QString("OnBoardingWrapper"));
    Pref::isLoggedIn(true);
    QCOMPARE(Routes::build("/onboardingwrap")->screen, QString("LoadPage"));
    // Reset to logged out so later tests start from the first-run state.
    Pref::isLoggedIn(false);
  }

  void namesOutsideTheTableYieldNoRoute_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("root") << "/";
    QTest::newRow("empty") << "";
    // Matching is exact: letter case, the leading slash and a trailing slash all count.
    QTest::newRow("other letter case") << "/Login";
    QTest::newRow("without slash") << "login";
    QTest::newRow("trailing slash") << "/home/";
    QTest::newRow("unknown") << "/nowhere";
  }
  void namesOutsideTheTableYieldNoRoute() {
    QFETCH(QString, name);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no route named"));
    QVERIFY(!Routes::build(name));
  }
};

QTEST_GUILESS_MAIN(TstRoutes)
#include "tst_routes.moc"
