// The connection flow's pure rules: how a tunnel stage (any text the helper may send) sets
// the status, which moments it hands to the notifier, and which connectivity changes call
// for a fresh address lookup.
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

#include "../common/run_task.h"
#include "connection/connection_flow.h"
#include "connection/connectivity_rule.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "util/delay.h"

using K = ConnectivityKind;

// Each test builds its own ConnectionFlow over a WireGuard service whose channel points at a
// socket path in the temporary directory where nothing listens, so only the flow's own rules are
// exercised.
class TstConnectionRules : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  // Every Delay pause is divided by 100 (tst_delay checks 120 s becoming 1200 ms), so any wait
  // inside a started flow stays short.
  void initTestCase() {
    Delay::setSpeedup(100);
    // Pref is set up in the temporary directory once, before any row writes to it, as
    // lowBalanceOnStart does with Pref::balance.
    runTask(Pref::initializeBoxIn(dir_.path()));
  }

  // Only the exact lower-case texts connected, disconnected and denied settle the status; every
  // other text, including an unknown one and "Connected" with a capital, is expected to read as
  // Connecting.
  void stageSetsStatus_data() {
    QTest::addColumn<QString>("event");  // as the helper sends it
    QTest::addColumn<QString>("status");
    QTest::newRow("connected") << "connected" << "Connected";
    QTest::newRow("disconnected") << "disconnected" << "Disconnected";
    QTest::newRow("denied") << "denied" << "Disconnected";
    QTest::newRow("connecting") << "connecting" << "Connecting";
    QTest::newRow("disconnecting") << "disconnecting" << "Connecting";
    QTest::newRow("reconnect") << "reconnect" << "Connecting";
    QTest::newRow("prepare") << "prepare" << "Connecting";
    QTest::newRow("exiting") << "exiting" << "Connecting";
    QTest::newRow("unknown text") << "half-open" << "Connecting";
    QTest::newRow("letter case") << "Connected" << "Connecting";
  }
  void stageSetsStatus() {
    QFETCH(QString, event);
    QFETCH(QString, status);
    // The channel is declared before the flow, so as a local it is destroyed after the WireGuard
    // object that holds its address.
    TunnelPluginChannel nowhere(dir_.filePath("no-helper.sock"));
    ConnectionFlow flow(std::make_unique<ApiServices>(ApiEndpoints{
                            "http://127.0.0.1:9/", "http://127.0.0.1:9/", "http://127.0.0.1:9/", {}}),
                        std::make_unique<WireGuard>(&nowhere));
    // From each starting state: the stage alone decides.
    for (const QString &first : {"connected", "disconnected", "connecting"}) {
      // The first stage puts the flow in a known state; e.g. the "denied" row must read
      // Disconnected after connected, disconnected and connecting alike, giving three checks per
      // row.
      flow.applyStage(decodeStageEvent(QJsonValue(first)));
      flow.applyStage(decodeStageEvent(QJsonValue(event)));
      QCOMPARE(flow.statusText(), status);
    }
  }

  // A tunnel that goes down without a press is a loss; one that was never up is not.
  void momentsTold_data() {
    // Each row feeds its stages in order to one flow and lists the notifyHook texts expected,
    // compared as a list, so order and count both matter.
    QTest::addColumn<QStringList>("stages");
    QTest::addColumn<QStringList>("moments");
    QTest::newRow("up, then down by itself")
        << QStringList{"connected", "disconnected"} << QStringList{"lost"};
    // A drop with no earlier up or coming-up stage tells nothing.
    QTest::newRow("down while never up") << QStringList{"disconnected"} << QStringList{};
    QTest::newRow("down while coming up")
        << QStringList{"connecting", "disconnected"} << QStringList{"lost"};
    // A repeated disconnected after the loss adds no second "lost".
    QTest::newRow("down twice") << QStringList{"connected", "disconnected", "disconnected"}
                                << QStringList{"lost"};
  }
  void momentsTold() {
    QFETCH(QStringList, stages);
    QFETCH(QStringList, moments);
    TunnelPluginChannel nowhere(dir_.filePath("no-helper.sock"));
    ConnectionFlow flow(
        std::make_unique<ApiServices>(
            ApiEndpoints{"http://127.0.0.1:9/", "http://127.0.0.1:9/", "http://127.0.0.1:9/", {}}),
        std::make_unique<WireGuard>(&nowhere));
    QStringList got;
    // The hook is connected before any stage is applied, so every emitted moment lands in got.
    connect(&flow, &ConnectionFlow::notifyHook, this, [&](const QString &m) { got << m; });
    for (const QString &stage : stages) flow.applyStage(decodeStageEvent(QJsonValue(stage)));
    QCOMPARE(got, moments);
  }

  // Told when the flow starts with a balance below 0.1, not for one that is unread.
  void lowBalanceOnStart_data() {
    // The balance is stored as text; empty stands for not read yet and "x" for unparsable, and
    // neither is told.
    QTest::addColumn<QString>("balance");
    QTest::addColumn<bool>("told");
    QTest::newRow("0.05") << "0.05" << true;
    QTest::newRow("0") << "0" << true;
    // 0.1 itself is not told, so the expected rule is strictly below 0.1.
    QTest::newRow("0.1") << "0.1" << false;
    QTest::newRow("5") << "5" << false;
    QTest::newRow("not read yet") << "" << false;
    QTest::newRow("not a number") << "x" << false;
  }
  void lowBalanceOnStart() {
    QFETCH(QString, balance);
    QFETCH(bool, told);
    // Written before the flow is built and started, so start sees this row's value; Pref persists
    // between rows, so each row overwrites the last.
    Pref::balance(balance);
    TunnelPluginChannel nowhere(dir_.filePath("no-helper.sock"));
    ConnectionFlow flow(
        std::make_unique<ApiServices>(
            ApiEndpoints{"http://127.0.0.1:9/", "http://127.0.0.1:9/", "http://127.0.0.1:9/", {}}),
        std::make_unique<WireGuard>(&nowhere));
    QStringList got;
    connect(&flow, &ConnectionFlow::notifyHook, this, [&](const QString &m) { got << m; });
    // Only start runs between connecting the hook and the check, so a lowBalance moment must be
    // emitted by start itself.
    flow.start();
    QCOMPARE(got.contains(QStringLiteral("lowBalance")), told);
    // The flow is stopped before it and the channel go out of scope.
    flow.stop();
  }

  void connectivityChangesThatLookUp_data() {
    // Each row feeds successive sets to one rule and lists whether each set should trigger a fresh
    // address lookup.
    QTest::addColumn<QList<ConnectivitySet>>("sets");
    QTest::addColumn<QList<bool>>("lookups");
    // Coming back to wifi through none after a tunnel does not look up, unlike the next row where
    // none then wifi does.
    QTest::newRow("back from the tunnel through none")
        << QList<ConnectivitySet>{{K::Vpn}, {K::None}, {K::Wifi}} << QList<bool>{false, false, false};
    QTest::newRow("none, then wifi")
        << QList<ConnectivitySet>{{K::None}, {K::Wifi}} << QList<bool>{false, true};
    // A change to mobile looks up while ethernet alone does not; ethernet together with wifi looks
    // up too.
    QTest::newRow("mobile counts, ethernet does not")
        << QList<ConnectivitySet>{{K::Ethernet}, {K::Mobile}, {K::Ethernet, K::Wifi}}
        << QList<bool>{false, true, true};
    // A set holding vpn and wifi looks up first; after it, none and plain wifi do not, but a later
    // mobile does.
    QTest::newRow("vpn and wifi, none, wifi")
        << QList<ConnectivitySet>{{K::Vpn, K::Wifi}, {K::None}, {K::Wifi}, {K::Mobile}}
        << QList<bool>{true, false, false, true};
  }
  void connectivityChangesThatLookUp() {
    QFETCH(QList<ConnectivitySet>, sets);
    QFETCH(QList<bool>, lookups);
    // A fresh rule per row, so its memory of earlier sets carries across the steps of one row but
    // never into the next.
    ConnectivityRule rule;
    QList<bool> got;
    for (const ConnectivitySet &s : sets) got << rule.lookupAfter(s);
    QCOMPARE(got, lookups);
  }
};

QTEST_GUILESS_MAIN(TstConnectionRules)
#include "tst_connection_rules.moc"
