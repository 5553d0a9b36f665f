// The home screen's connection flow through the real parts: pellora-devnet's real WireGuard
// nodes, the real pellora-tunneld in the client namespace, and the account client. Covers the
// checks before a start, a start the helper cannot guard, connect, disconnect, cancel, "fail", a
// refused tunnel, a tunnel that drops by itself, the node watcher's reconnect, the guarded close,
// the shut-down while a start is under way, and the tray's menu pressing the same flow. Needs root
// (skipped otherwise).
#include <unistd.h>

#include <QCoroSignal>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "../common/run_task.h"
#include "build_settings.h"
#include "connection/connection_flow.h"
#include "connection/leak_protection.h"
#include "connection/pending_stops.h"
#include "connection/shown_flow.h"
#include "controls/host_pins.h"
#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "pages/home/HomePageState.h"
#include "pages/logout/LogoutPageState.h"
#include "road_fixture.h"
#include "road_launcher.h"
#include "services/wireguard.h"
#include "shell/CloseGuard.h"
#include "shell/TrayState.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "tunnel_plugin/tunnel_plugin_error.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {
// Polls every 2 s, stop requests after 3 s, the watcher every 1 s: compressed.
constexpr double kSpeedup = 20;
constexpr int kWaitMs = 20000;
const QString kCoins1000 = QStringLiteral("1000000000000000000000");
const QString kStop = QStringLiteral("^//v1/services/[^/]+/stop$");
const QString kStart = QStringLiteral("^//v1/services/vpn$");

QJsonArray rules(const char *json) { return QJsonDocument::fromJson(json).array(); }
// A service that never becomes ready: getConfig keeps polling.
const char kNeverReady[] = "[{\"path\":\"//v1/services/*/info\",\"body\":{\"is_ready\":false}}]";

// Answers the dialogs a screen asks, when the test says so.
class DialogDesk : public QObject {
  Q_OBJECT
 public:
  int asked = 0;
  QCoro::Task<QVariant> ask() {
    ++asked;
    const QVariant value = co_await qCoro(this, &DialogDesk::answer);
    co_return value;
  }
 signals:
  void answer(const QVariant &value);
};
}  // namespace

// The real helper, except that it refuses the firewall, as one without nftables does: a fault
// the helper in the test's namespace cannot show.
class HelperWithoutFirewall : public TunnelPluginChannel {
 public:
  using TunnelPluginChannel::TunnelPluginChannel;
  QCoro::Task<> setProtection(bool, bool, QStringList) override {
    throw TunnelPluginError(QStringLiteral("firewall"), QStringLiteral("nft is missing"));
    co_return;
  }
};

class TstHomeFlowE2e : public QObject {
  Q_OBJECT

 public:
  explicit TstHomeFlowE2e(QString skipReason) : skipReason_(std::move(skipReason)) {}

 private:
  QString skipReason_;
  RoadFixture road_;

  std::unique_ptr<ConnectionFlow> newFlow() { return newFlow(road_.endpoints()); }
  std::unique_ptr<ConnectionFlow> newFlow(const ApiEndpoints &endpoints) {
    auto flow = std::make_unique<ConnectionFlow>(std::make_unique<ApiServices>(endpoints),
                                                 std::make_unique<WireGuard>(road_.channel()));
    flow->setPeriods(1000ms, 120000ms);
    return flow;
  }
  // A fresh account with `balance` (smallest unit), signed in; the choice of node k.
  void signIn(const QString &balance, const QString &stored) {
    const QString key = RoadFixture::randomKey();
    QVERIFY(road_.createAccount(key, balance));
    Pref::token(key);
    Pref::balance(stored);
  }
  void choose(int k, const QString &price = QStringLiteral("0.010")) {
    Pref::nodeid(k ? road_.nodeId(k) : QString());
    Pref::nodeidprice(price);
  }
  int stops() const { return road_.countRequests("GET", kStop); }
  int starts() const { return road_.countRequests("POST", kStart); }
  static bool connected(const ConnectionFlow &flow) {
    return flow.status() == ConnectionStatus::Connected;
  }
  bool tunnelUp() { return runTask(WireGuard(road_.channel()).isConnected()); }

 private slots:
  void initTestCase() {
    if (!skipReason_.isEmpty()) QSKIP(qPrintable(skipReason_));
    QVERIFY2(road_.load(), "started outside the road's client namespace");
    Delay::setSpeedup(kSpeedup);
    Pref::setCredentialService(QStringLiteral("pellora-home-%1").arg(::getpid()));
    runTask(Pref::initializeBoxIn(road_.folder(QStringLiteral("pref"))));
    L10n::install(lookupAppLocalizations(QLocale(QLocale::English)));
    QVERIFY2(road_.startHelper(), "pellora-tunneld did not start");
  }

  void init() {
    road_.clearRules();
    Pref::configFetchInit(false);
    Pref::isChooseSelected(false);
  }

  void cleanup() {
    if (QTest::currentTestFailed()) {
      QFile log(road_.helperLog());
      if (log.open(QIODevice::ReadOnly))
        qWarning("pellora-tunneld's log:\n%s", log.readAll().right(3000).constData());
    }
    // A plain stop also lifts a block a failed case left, which would fail the next ones.
    if (tunnelUp() || runTask(road_.channel()->protection()) == ProtectionState::blocked)
      runTask(WireGuard(road_.channel()).stopVPN());
    QVERIFY(runTask(PendingStops::instance()->waitUntilDone(10s)));
  }

  void cleanupTestCase() {
    if (!skipReason_.isEmpty()) return;
    road_.stopHelper();
    if (Pref::isInitialized()) {
      Pref::token({});
      runTask(Pref::resetForTesting());
    }
    Delay::setSpeedup(1);
  }

  // Presses that must not start a paid service.
  void refusedPresses_data() {
    QTest::addColumn<QString>("account");  // smallest unit
    QTest::addColumn<QString>("stored");   // "balance" as stored
    QTest::addColumn<int>("node");         // 0: none chosen
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("refusal");  // -1: none
    QTest::addColumn<QString>("balanceAfter");
    QTest::newRow("low balance stays low")
        << "5000000000000000"
        << "0.005" << 1 << "0.001" << int(ConnectionFlow::Refusal::LowBalance) << "0.005";
    QTest::newRow("low balance, refresh finds more")
        << kCoins1000 << "0.005" << 1 << "0.001" << -1 << "1000.000";
    QTest::newRow("no node chosen") << kCoins1000 << "1000.000" << 0 << "0.001"
                                    << int(ConnectionFlow::Refusal::NoNodeChosen) << "1000.000";
    QTest::newRow("price not above the balance")
        << kCoins1000 << "5.000" << 1 << "5.000" << int(ConnectionFlow::Refusal::BalanceNotEnough)
        << "5.000";
  }
  void refusedPresses() {
    QFETCH(QString, account);
    QFETCH(QString, stored);
    QFETCH(int, node);
    QFETCH(QString, price);
    QFETCH(int, refusal);
    QFETCH(QString, balanceAfter);
    signIn(account, stored);
    choose(node, price);
    const int startsBefore = starts();
    auto flow = newFlow();
    QSignalSpy refused(flow.get(), &ConnectionFlow::refused);
    runTask(flow->press());
    QCOMPARE(refused.size(), refusal < 0 ? 0 : 1);
    if (refusal >= 0)
      QCOMPARE(int(refused.first().at(0).value<ConnectionFlow::Refusal>()), refusal);
    QCOMPARE(flow->status(), ConnectionStatus::Disconnected);
    QCOMPARE(Pref::balance(), balanceAfter);
    QCOMPARE(starts(), startsBefore);
  }

  // Protection wanted and the helper cannot give it: refused with a reason, nothing paid for.
  void unguardedStartIsRefused() {
    Pref::blockOutsideVpn(true);
    signIn(kCoins1000, "1000.000");
    choose(1);
    HelperWithoutFirewall helper(road_.folder(QStringLiteral("tunnel.sock")),
                                 QString::fromUtf8(BuildSettings::kPluginId));
    ConnectionFlow flow(std::make_unique<ApiServices>(road_.endpoints()),
                        std::make_unique<WireGuard>(&helper));
    const int startsBefore = starts();
    QSignalSpy refused(&flow, &ConnectionFlow::refused);
    runTask(flow.press());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).value<ConnectionFlow::Refusal>(),
             ConnectionFlow::Refusal::ProtectionRefused);
    QCOMPARE(flow.lastFailure(), ConnectionFlow::Failure::Tunnel);
    QCOMPARE(flow.status(), ConnectionStatus::Disconnected);
    QCOMPARE(starts(), startsBefore);
  }

  // Connect through a real node, the price check while connected, then disconnect: the
  // service is stopped and the machine's own address comes back.
  void connectsAndDisconnects() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    auto flow = newFlow();
    const int stopsBefore = stops();
    runTask(flow->press());
    QTRY_VERIFY_WITH_TIMEOUT(connected(*flow), kWaitMs);
    QVERIFY(tunnelUp());
    QCOMPARE(flow->shownIp(), road_.nodeAddress(1));
    QCOMPARE(flow->shownRegion(), Pref::serverRegion());
    QVERIFY(!Pref::serverRegion().isEmpty());
    QVERIFY(Pref::isConnected());
    // Leak protection is on by default: the flow handed it over before the start.
    QCOMPARE(runTask(road_.channel()->protection()), ProtectionState::connected);

    Pref::nodeidprice("1000.000");
    QSignalSpy refused(flow.get(), &ConnectionFlow::refused);
    runTask(flow->press());
    QCOMPARE(refused.size(), 1);
    QVERIFY(connected(*flow));
    QVERIFY(tunnelUp());

    Pref::nodeidprice("0.010");
    runTask(flow->press());  // up: this press disconnects
    QCOMPARE(flow->status(), ConnectionStatus::Disconnected);
    QVERIFY(!tunnelUp());
    QVERIFY(!Pref::isConnected());
    QCOMPARE(runTask(road_.channel()->protection()), ProtectionState::off);
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Pref::localIp(), RoadFixture::kHomeIp, kWaitMs);
    QCOMPARE(flow->shownIp(), RoadFixture::kHomeIp);
  }

  // The tray follows the shown flow: its Connect brings the tunnel up through the same press,
  // its icon, tooltip and menu follow, and its Disconnect takes the tunnel down again.
  void trayConnectsAndDisconnects() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    Pref::country(QStringLiteral("Freedonia"));
    auto flow = newFlow();
    TrayState tray;
    QVERIFY(!tray.canConnect());
    ShownFlow::instance()->set(flow.get());
    QVERIFY(tray.canConnect());
    QCOMPARE(tray.connectText(), QStringLiteral("Connect"));
    QVERIFY(tray.iconSource().toString().endsWith(QStringLiteral("tray-disconnected.png")));

    tray.connectPressed();
    QTRY_VERIFY_WITH_TIMEOUT(connected(*flow), kWaitMs);
    QVERIFY(tunnelUp());
    QVERIFY(tray.iconSource().toString().endsWith(QStringLiteral("tray-connected.png")));
    QCOMPARE(tray.statusLine(), QStringLiteral("Connected"));
    QCOMPARE(tray.connectText(), QStringLiteral("Disconnect"));
    QCOMPARE(tray.tooltip(),
             QStringLiteral("Pellora: Connected\nFreedonia\nIP: ") + road_.nodeAddress(1));

    tray.connectPressed();
    QTRY_COMPARE_WITH_TIMEOUT(flow->status(), ConnectionStatus::Disconnected, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!tunnelUp(), kWaitMs);
    QCOMPARE(tray.connectText(), QStringLiteral("Connect"));
    flow.reset();
    QVERIFY(!tray.canConnect());  // no home screen, nothing to connect
  }

  // A second press while the service is being polled cancels: "Disconnected" at once, a stop
  // request 3 s later, and the first press ends with "fail" and a second stop request.
  void secondPressCancelsAStart() {
    QVERIFY(road_.addRules(rules(kNeverReady)));
    signIn(kCoins1000, "1000.000");
    choose(1);
    auto flow = newFlow();
    const int stopsBefore = stops();
    const int startsBefore = starts();
    bool firstDone = false;
    // Named: a coroutine lambda's captures live in the lambda, which must outlive it.
    auto firstPress = [&]() -> QCoro::Task<> {
      co_await flow->press();
      firstDone = true;
    };
    firstPress();
    QTRY_COMPARE_WITH_TIMEOUT(starts(), startsBefore + 1, kWaitMs);
    QCOMPARE(flow->status(), ConnectionStatus::Connecting);
    runTask(flow->press());
    QCOMPARE(flow->status(), ConnectionStatus::Disconnected);
    QVERIFY(!Pref::configFetchInit());
    QTRY_VERIFY_WITH_TIMEOUT(firstDone, kWaitMs);
    QCOMPARE(flow->status(), ConnectionStatus::Disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 2, kWaitMs);
    QVERIFY(!tunnelUp());
  }

  // A start that ends without a working tunnel never leaves its paid service running.
  void failedStartsStopTheService_data() {
    QTest::addColumn<QByteArray>("rule");
    QTest::newRow("service gone") << QByteArray(
        "[{\"path\":\"//v1/services/*/info\",\"status\":404}]");
    // Ready, but the helper refuses the configuration (keys that are no keys).
    QTest::newRow("tunnel start refused") << QByteArray(
        "[{\"path\":\"//v1/services/*/info\",\"body\":{\"is_ready\":true,\"ip\":\"10.77.1.2\","
        "\"country\":\"Nowhere\",\"city\":\"Unknown\",\"config\":\"[Interface]\\nPrivateKey = "
        "bad\\n"
        "Address = 10.78.1.9/32\\n\\n[Peer]\\nPublicKey = bad\\nEndpoint = 10.77.1.2:51820\\n"
        "AllowedIPs = 0.0.0.0/0\\n\"}}]");
  }
  void failedStartsStopTheService() {
    QFETCH(QByteArray, rule);
    QVERIFY(road_.addRules(QJsonDocument::fromJson(rule).array()));
    signIn(kCoins1000, "1000.000");
    choose(1);
    auto flow = newFlow();
    const int stopsBefore = stops();
    runTask(flow->press());
    QCOMPARE(flow->status(), ConnectionStatus::Disconnected);
    QVERIFY(!Pref::isConnected());
    QVERIFY(!tunnelUp());
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 1, kWaitMs);
  }

  // A new pick while connected: the watcher disconnects, waits, and connects to the new node.
  void watcherReconnectsToANewPick() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    auto flow = newFlow();
    flow->start();
    Pref::isChooseSelected(true);
    QTRY_VERIFY_WITH_TIMEOUT(connected(*flow), kWaitMs);
    QCOMPARE(flow->shownIp(), road_.nodeAddress(1));
    const int stopsBefore = stops();

    choose(2);
    Pref::isChooseSelected(true);
    QTRY_VERIFY_WITH_TIMEOUT(!connected(*flow), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(connected(*flow), kWaitMs);
    QCOMPARE(flow->shownIp(), road_.nodeAddress(2));
    QCOMPARE(runTask(road_.channel()->protection()), ProtectionState::connected);
    QCOMPARE(flow->selectedNodeId(), road_.nodeId(2));
    QVERIFY(!Pref::isChooseSelected());
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 1, kWaitMs);  // node 1's service
    runTask(flow->disconnect());
  }

  // The tunnel goes down without a press (here: another client stops it). The next start
  // would overwrite the only record of the running service, so it is stopped now.
  void aDroppedTunnelStopsItsService() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    auto flow = newFlow();
    flow->start();
    runTask(flow->press());
    QTRY_VERIFY_WITH_TIMEOUT(connected(*flow), kWaitMs);
    const int stopsBefore = stops();
    QVERIFY(runTask(WireGuard(road_.channel()).stopVPN()));
    QTRY_COMPARE_WITH_TIMEOUT(flow->status(), ConnectionStatus::Disconnected, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 1, kWaitMs);
  }

  // A blocked machine looks up no names, yet reconnects: the account service is reached at
  // the addresses the helper lets through. The second flow's host name was never looked up
  // in this process, so no cached answer can stand in for those addresses.
  void reconnectsByNameWhileBlocked() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    const ApiEndpoints usual = road_.endpoints();
    ApiEndpoints unseen = usual;
    unseen.apiBaseUrl.replace(QLatin1String("//api."), QLatin1String("//terms."));
    unseen.ipLookupUrl.replace(QLatin1String("//lookup."), QLatin1String("//terms."));
    auto first = newFlow();
    first->start();
    runTask(first->press());
    QTRY_VERIFY_WITH_TIMEOUT(connected(*first), kWaitMs);
    // The test's own requests to the simulator's log are let through as well.
    QVERIFY(runTask(LeakProtection::instance()->apply(
        road_.channel(), LeakProtection::serviceEntries(usual.apiBaseUrl, usual.ipLookupUrl) +
                             LeakProtection::serviceEntries(unseen.apiBaseUrl, {}) +
                             QStringList{road_.adminEntry()})));
    const int stopsBefore = stops();
    runTask(road_.channel()->stopVpnKeepingBlock());  // lost without a stop: blocked
    QTRY_COMPARE_WITH_TIMEOUT(first->status(), ConnectionStatus::Disconnected, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 1, kWaitMs);
    first.reset();

    auto second = newFlow(unseen);
    second->start();
    QTRY_VERIFY_WITH_TIMEOUT(LeakProtection::instance()->blocked(), kWaitMs);
    const quint16 port = quint16(QUrl(unseen.apiBaseUrl).port());
    QTRY_VERIFY_WITH_TIMEOUT(HostPins::addressFor(QStringLiteral("terms.pellora.test"), port),
                             kWaitMs);
    runTask(second->press());
    QTRY_VERIFY_WITH_TIMEOUT(connected(*second), kWaitMs);
    QCOMPARE(second->shownIp(), road_.nodeAddress(1));
    QCOMPARE(runTask(road_.channel()->protection()), ProtectionState::connected);
    QTRY_VERIFY_WITH_TIMEOUT(!HostPins::addressFor(QStringLiteral("terms.pellora.test"), port),
                             kWaitMs);
    runTask(second->disconnect());
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 2, kWaitMs);
  }

  // Closing while connected asks once; NO keeps the tunnel, YES disconnects and closes.
  void closeWhileConnectedAsksFirst() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    DialogDesk desk;
    ScreenContext context = ScreenContext::program();
    context.askDialog = [&desk](QString, QVariantMap, QVariantMap) { return desk.ask(); };
    context.showDialog = [](const QString &, const QVariantMap &, const QVariantMap &) {};
    HomePageState screen;
    screen.setContext(context);
    screen.setFlow(newFlow());
    screen.start();
    runTask(screen.flow()->press());
    QTRY_VERIFY_WITH_TIMEOUT(connected(*screen.flow()), kWaitMs);

    QVERIFY(!CloseGuard::instance()->mayClose());
    QVERIFY(!CloseGuard::instance()->mayClose());  // the dialog is open already
    QCOMPARE(desk.asked, 1);
    emit desk.answer(false);
    QTRY_VERIFY(!screen.closeDialogShown());
    QVERIFY(connected(*screen.flow()));
    QVERIFY(tunnelUp());

    QSignalSpy closing(CloseGuard::instance(), &CloseGuard::closeRequested);
    const int stopsBefore = stops();
    QVERIFY(!CloseGuard::instance()->mayClose());
    QCOMPARE(desk.asked, 2);
    emit desk.answer(true);
    QTRY_COMPARE_WITH_TIMEOUT(closing.size(), 1, kWaitMs);
    QCOMPARE(screen.flow()->status(), ConnectionStatus::Disconnected);
    QVERIFY(!tunnelUp());
    QVERIFY(CloseGuard::instance()->mayClose());
    QTRY_COMPARE_WITH_TIMEOUT(stops(), stopsBefore + 1, kWaitMs);
  }

  // Signing out while connected: the tunnel comes down and the service is stopped with the
  // key still there, then the account is cleared; settings stay; the login screen stands alone.
  void signOutDisconnectsFirst() {
    signIn(kCoins1000, "1000.000");
    choose(1);
    Pref::agreeTerms(true);
    Pref::locale("de");
    auto flow = newFlow();
    flow->start();
    runTask(flow->press());
    QTRY_VERIFY_WITH_TIMEOUT(connected(*flow), kWaitMs);
    const int stopsBefore = stops();
    QStringList started;
    ScreenContext context = ScreenContext::program();
    context.startRoute = [&started](const QString &route) { started << route; };
    LogoutPageState logout;
    logout.setContext(context);
    logout.setPlugin(road_.channel());
    logout.signOut();
    QTRY_COMPARE_WITH_TIMEOUT(started, QStringList{"/login"}, kWaitMs);
    QVERIFY(!tunnelUp());
    QCOMPARE(stops(), stopsBefore + 1);  // sent before the key was cleared
    QCOMPARE(Pref::token(), QString());
    QVERIFY(!Pref::isLoggedIn());
    QVERIFY(!Pref::isConnected());
    QVERIFY(Pref::agreeTerms());
    QCOMPARE(Pref::locale(), QString("de"));
    Pref::locale({});
  }

  // The window closed while a start was under way: the program ends only after the service
  // it started has been stopped (bounded).
  void shutDownStopsAStartUnderWay() {
    QVERIFY(road_.addRules(rules(kNeverReady)));
    signIn(kCoins1000, "1000.000");
    choose(1);
    auto flow = newFlow();
    const int startsBefore = starts();
    const int stopsBefore = stops();
    flow->press();
    QTRY_COMPARE_WITH_TIMEOUT(starts(), startsBefore + 1, kWaitMs);
    QVERIFY(runTask(ConnectionFlow::shutDownAll(8s)));
    QCOMPARE(stops(), stopsBefore + 1);
    QVERIFY(!tunnelUp());
  }
};

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QString missing = road::missingPrerequisite();
  if (missing.isEmpty() && road::networkFromEnvironment().isEmpty())
    return road::runInsideFreshNetwork(app.arguments().mid(1));
  TstHomeFlowE2e test(missing);
  return QTest::qExec(&test, argc, argv);
}

#include "tst_home_flow_e2e.moc"
