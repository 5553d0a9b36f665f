// What the buttons of the no-network screen and the error dialog do, and the error
// dialog's line for each kind of error in each language.
#include <QCoroSignal>
#include <QTemporaryDir>
#include <QTest>

#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "pages/error/ErrorPageState.h"
#include "pages/network/NetworkPageState.h"
#include "platform/app_exit.h"
#include "run_task.h"
#include "screen_fixture.h"

// Each test builds its own ScreenRecorder and page state; the only things shared across tests are
// the preferences box in box_ and the process-wide AppExit handler, which cleanup resets after
// every test so that a handler capturing one test's local list is never called later.
class TstStartupActions : public QObject {
  Q_OBJECT
  QTemporaryDir box_;

 private slots:
  // Pref is initialized once, in a temporary directory that lives as long as the test object,
  // because the exit path used by close writes that box before ending.
  void initTestCase() {
    QVERIFY(box_.isValid());
    runTask(Pref::initializeBoxIn(box_.path()));
  }
  void cleanup() { AppExit::setHandler({}); }

  // The rows pin down how lineFor chooses: "balance" and "balance_not_enough" give the same line,
  // the message is returned only for "other", and the kind is matched with its exact letter case,
  // so "Server" or an unknown kind yields an empty line.
  void errorLines_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    QTest::newRow("server en") << "en"
                               << "server"
                               << ""
                               << "Please Retry,\nChoose Another Country";
    QTest::newRow("server de") << "de"
                               << "server"
                               << ""
                               << "Bitte erneut versuchen,\nWählen Sie ein anderes Land";
    QTest::newRow("server zh") << "zh"
                               << "server"
                               << ""
                               << "请重试，\n选择另一个国家";
    QTest::newRow("balance en") << "en"
                                << "balance"
                                << ""
                                << "Low Balance\nPlease Top Up";
    QTest::newRow("balance_not_enough de") << "de"
                                           << "balance_not_enough"
                                           << ""
                                           << "Guthaben niedrig\nBitte aufladen";
    QTest::newRow("balance_not_enough zh") << "zh"
                                           << "balance_not_enough"
                                           << ""
                                           << "余额低\n请充值";
    QTest::newRow("network en") << "en"
                                << "network"
                                << ""
                                << "Network/Server Issue\nPlease Retry";
    QTest::newRow("network de") << "de"
                                << "network"
                                << ""
                                << "Netzwerk-/Serverproblem\nBitte erneut versuchen";
    QTest::newRow("network zh") << "zh"
                                << "network"
                                << ""
                                << "网络/服务器问题\n请重试";
    QTest::newRow("other: the message as given") << "zh"
                                                 << "other"
                                                 << "Request Timed Out"
                                                 << "Request Timed Out";
    QTest::newRow("a message of another kind is ignored") << "en"
                                                          << "network"
                                                          << "x"
                                                          << "Network/Server Issue\nPlease Retry";
    QTest::newRow("kind in other letter case") << "en"
                                               << "Server"
                                               << ""
                                               << "";
    QTest::newRow("unknown kind") << "de"
                                  << "unknown"
                                  << "m"
                                  << "";
  }
  void errorLines() {
    QFETCH(QString, language);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(QString, line);
    // lookupAppLocalizations is given a locale built from the two-letter language code, and the
    // texts it returns are passed by reference to the static lineFor.
    const auto texts = lookupAppLocalizations(QLocale(language));
    QCOMPARE(ErrorPageState::lineFor(*texts, type, message), line);
  }

  // Only "other" ends the program; it goes through the exit that writes the box first.
  void errorClose_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("exits");
    QTest::newRow("other") << "other" << true;
    QTest::newRow("balance") << "balance" << false;
    QTest::newRow("Other") << "Other" << false;
    QTest::newRow("unknown") << "x" << false;
  }
  // The error dialog's close either ends the program or only closes the dialog, never both; the
  // two counters below check which one happened.
  void errorClose() {
    QFETCH(QString, type);
    QFETCH(bool, exits);
    ScreenRecorder rec;
    QList<int> exitCodes;
    AppExit::setHandler([&exitCodes](int code) { exitCodes << code; });
    ErrorPageState state;
    ScreenContext context = rec.context(&state);
    // The recorder's exitApp is swapped back for the program's own, so close runs the real exit
    // path, which ends in AppExit and thus in the handler that only records the code.
    context.exitApp = ScreenContext::program().exitApp;
    state.setContext(context);
    state.setType(type);
    state.setMessage("Request Timed Out");
    state.close();
    // QTRY is needed because the exit code may arrive only after later turns of the event loop; a
    // kind that does not exit must instead close the dialog exactly once.
    QTRY_COMPARE(exitCodes, exits ? QList<int>{0} : QList<int>{});
    QCOMPARE(rec.dialogsClosed, exits ? 0 : 1);
  }

  void networkCloseEndsWithCodeZero() {
    ScreenRecorder rec;
    QList<int> exitCodes;
    AppExit::setHandler([&exitCodes](int code) { exitCodes << code; });
    NetworkPageState state;
    ScreenContext context = rec.context(&state);
    context.exitApp = ScreenContext::program().exitApp;
    state.setContext(context);
    // start runs before close, as it does on the real screen, and close must still exit with code
    // zero and request no restart.
    state.start();
    state.close();
    QTRY_COMPARE(exitCodes, QList<int>{0});
    QVERIFY(rec.restarts.isEmpty());
  }

  // "Retry" before the application information is known waits for it, then restarts once.
  void networkRetryWaitsForTheApplicationInformation_data() {
    QTest::addColumn<bool>("early");
    QTest::newRow("pressed before the information") << true;
    QTest::newRow("pressed after it") << false;
  }
  // The packageInfo coroutine stays suspended until gate's objectName changes, so the test decides
  // whether retry comes before or after the application information is known.
  void networkRetryWaitsForTheApplicationInformation() {
    QFETCH(bool, early);
    ScreenRecorder rec;
    QObject gate;
    NetworkPageState state;
    ScreenContext context = rec.context(&state);
    context.packageInfo = [&gate]() -> QCoro::Task<PackageInfo> {
      co_await qCoro(&gate, &QObject::objectNameChanged);
      co_return PackageInfo{"Pellora", "0.0.9"};
    };
    state.setContext(context);
    state.start();
    if (early) {
      // An early retry restarts nothing yet and only leaves a restart pending.
      state.retry();
      QCOMPARE(rec.restarts, QStringList());
      QVERIFY(state.restartPending());
    }
    gate.setObjectName("ready");
    // After the gate opens, the test waits for the information to be stored; then either the
    // pending retry or a late retry must produce exactly one restart, named after the package, and
    // no exit.
    QTRY_VERIFY(state.packageInfo().has_value());
    if (!early) state.retry();
    QCOMPARE(rec.restarts, QStringList{"Pellora"});
    QVERIFY(rec.exits.isEmpty());
  }
};

// The page states are plain QObjects, so a core application without a GUI is enough to run them.
QTEST_GUILESS_MAIN(TstStartupActions)
#include "tst_startup_actions.moc"
