// The client classes against the real pellora-tunneld and a real WireGuard peer, each in
// a network namespace of its own. Needs root.
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoroSignal>
#include <QCoroTask>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "../common/run_task.h"
#include "build_settings.h"
#include "netns_fixture.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "tunnel_plugin/tunnel_plugin_error.h"

namespace {
constexpr int kStageWaitMs = 20000;

QList<VpnStage> stagesOf(const QSignalSpy &spy) {
  QList<VpnStage> stages;
  for (const QList<QVariant> &args : spy) stages << args.at(0).value<VpnStage>();
  return stages;
}

// Connects as `uid` with the given groups and names the control channel; the helper's
// first answer line, or "" when the connection itself failed.
QByteArray firstAnswerAs(const QString &socketPath, uid_t uid, gid_t gid,
                         const std::vector<gid_t> &groups) {
  // The pipe carries the child's answer to the parent. The parent reads until end of file, which
  // comes only after the child exits and the parent has closed its own write end.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const QByteArray path = socketPath.toLocal8Bit();
  // The helper reads line by line, so the hello naming the plugin's wgcontrol channel has to end
  // in a newline.
  const QByteArray hello =
      QByteArray("{\"channel\":\"") + BuildSettings::kPluginId + "/wgcontrol\"}\n";
  // Forking lets only the child drop its credentials, so the test process itself stays root for
  // the slots that follow.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The order matters: after setuid to a non-root uid, the process can no longer change its
    // groups or gid. The parent ignores the exit status, so any failure here, like a failed
    // connect, shows up only as an empty answer.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 ||
        ::setuid(uid) != 0) {
      ::_exit(2);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) ::_exit(3);
    // A refused peer may be closed before it gets to write; its answer is there to read.
    ::send(fd, hello.constData(), hello.size(), MSG_NOSIGNAL);
    // A single read of at most 512 bytes is made, so only the start of the helper's reply is
    // forwarded. A peer that closes without writing gives n <= 0, and nothing is written to the
    // pipe.
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0 && ::write(pipeFds[1], buffer, n) != n) ::_exit(5);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  QByteArray answer;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) answer.append(buffer, n);
  ::close(pipeFds[0]);
  // The child is reaped so that it does not stay a zombie; its status is not looked at.
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}
}  // namespace

// The slots share one fixture, one channel and one WireGuard object. Several of them expect the
// tunnel to be down and the helper to be running when they begin, and each one leaves things that
// way when it passes.
class TstTunnelE2e : public QObject {
  Q_OBJECT

 private:
  // Owns the namespaces and the helper. cleanupTestCase destroys it last, after the client objects
  // that talk to its socket.
  std::unique_ptr<NetnsFixture> net_;
  std::unique_ptr<TunnelPluginChannel> channel_;
  std::unique_ptr<WireGuard> wireGuard_;

  // Builds a fresh client. WireGuard is handed the channel's raw pointer, so the channel must
  // outlive it; cleanupTestCase keeps that rule by resetting wireGuard_ first.
  void makeClient() {
    channel_ = std::make_unique<TunnelPluginChannel>(net_->socketPath(),
                                                     QString::fromUtf8(BuildSettings::kPluginId));
    channel_->setCallTimeout(std::chrono::seconds(20));
    // With a short retry interval, the stage stream finds a restarted helper well inside the 10 s
    // waits used in killedHelperLeavesNothingHalfConfigured.
    channel_->setStageRetryInterval(std::chrono::milliseconds(200));
    wireGuard_ = std::make_unique<WireGuard>(channel_.get());
  }

  // Subscribes to stages and polls for up to 10 s until the stream reports open. Tests call it
  // before creating their spy, so snapshots sent while connecting are not counted.
  bool waitForStreamOpen() {
    channel_->listenToStages();
    return QTest::qWaitFor([&] { return channel_->isStageStreamOpen(); }, 10000);
  }

  // `ip link show dev` exits non-zero when the device does not exist.
  bool interfacePresent() const {
    return net_->inClient({"ip", "link", "show", "dev", net_->clientIface()}).exitCode == 0;
  }

  // The prefix counts as tunnelled when its route line names the client interface as its device.
  bool routedThroughTunnel(const QString &prefix) const {
    return net_->inClient({"ip", "route", "show", prefix})
        .output.contains("dev " + net_->clientIface());
  }

 private slots:
  // `command -v` run through sh fails for a missing tool, and the whole test case is then skipped
  // rather than failed.
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root: creates network namespaces");
    if (!QFileInfo::exists("/dev/net/tun")) QSKIP("no /dev/net/tun");
    for (const char *tool : {"ip", "wg", "wireguard-go", "ping"}) {
      if (runTool("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}).exitCode != 0) {
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
      }
    }
    net_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(net_->setUp(&error), qPrintable(error));
    // "nogroup" stands in for the helper's group: it exists on every Debian system.
    QVERIFY(net_->startHelper({"--group", "nogroup"}));
    makeClient();
  }

  void cleanupTestCase() {
    // Resets run in reverse order of dependency: WireGuard, then the channel it points to, then
    // the fixture.
    wireGuard_.reset();
    channel_.reset();
    net_.reset();
  }

  void tunnelComesUpCarriesTrafficAndGoesAway() {
    QVERIFY(waitForStreamOpen());
    QSignalSpy stages(channel_.get(), &TunnelPluginInterface::vpnStageSnapshot);
    QVERIFY(runTask(wireGuard_->initializeVPN()));
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    QTRY_VERIFY_WITH_TIMEOUT(stagesOf(stages).contains(VpnStage::connected), kStageWaitMs);
    // Only the first three snapshots must be exactly preparing, connecting, connected; anything
    // that follows is not checked here.
    QCOMPARE(stagesOf(stages).mid(0, 3),
             (QList<VpnStage>{VpnStage::preparing, VpnStage::connecting, VpnStage::connected}));
    QVERIFY(runTask(wireGuard_->isConnected()));

    const ToolResult ping =
        net_->inClient({"ping", "-c", "3", "-i", "0.2", "-W", "2", net_->peerTunnelAddress()});
    QVERIFY2(ping.exitCode == 0, qPrintable(ping.output));
    const ToolResult handshakes =
        net_->inPeer({"wg", "show", net_->peerIface(), "latest-handshakes"});
    // `latest-handshakes` prints the peer key, a tab and a timestamp, and a timestamp of 0 means
    // no handshake yet. So the output must be non-empty and must not end in a zero timestamp.
    QVERIFY2(!handshakes.output.trimmed().endsWith("\t0") && !handshakes.output.isEmpty(),
             qPrintable(handshakes.output));
    QVERIFY(routedThroughTunnel(net_->routedPrefix()));
    QVERIFY(net_->inClient({"ip", "link", "show", "dev", net_->clientIface()})
                .output.contains("mtu 1380"));

    // Clearing the spy lets the stop be compared on its own, as exactly disconnecting followed by
    // disconnected.
    stages.clear();
    QVERIFY(runTask(wireGuard_->stopVPN()));
    QTRY_VERIFY_WITH_TIMEOUT(stagesOf(stages).contains(VpnStage::disconnected), kStageWaitMs);
    QCOMPARE(stagesOf(stages), (QList<VpnStage>{VpnStage::disconnecting, VpnStage::disconnected}));
    QVERIFY(!interfacePresent());
    QVERIFY(!routedThroughTunnel(net_->routedPrefix()));
    QVERIFY(!net_->clientNetworkState().contains(net_->clientIface()));
    QVERIFY(!runTask(wireGuard_->isConnected()));
  }

  void configurationWithHookIsRefusedAndChangesNothing() {
    // The network state is captured first, so that a refused start can be shown to have changed
    // nothing. The marker file would exist only if the PostUp command had run.
    const QString before = net_->clientNetworkState();
    const QString marker = net_->socketDir() + "/hook-ran";
    // Through WireGuard, a refused start comes back as false; the raw channel call below throws
    // TunnelPluginError, whose message must name PostUp.
    QVERIFY(!runTask(wireGuard_->startVpn(net_->clientConfig("PostUp = touch " + marker + "\n"))));
    QCOMPARE(net_->clientNetworkState(), before);
    QVERIFY(!QFileInfo::exists(marker));
    try {
      runTask(
          channel_->startVpn("10.200.0.2:51820", net_->clientConfig("PostUp = true\n"), "pellora"));
      QFAIL("the helper accepted a PostUp line");
    } catch (const TunnelPluginError &error) {
      QVERIFY2(error.message().contains("PostUp"), qPrintable(error.message()));
    }
  }

  void secondStartReplacesTheFirst() {
    QVERIFY(waitForStreamOpen());
    QSignalSpy stages(channel_.get(), &TunnelPluginInterface::vpnStageSnapshot);
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    QTRY_VERIFY_WITH_TIMEOUT(stagesOf(stages).contains(VpnStage::connected), kStageWaitMs);
    stages.clear();
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    QTRY_VERIFY_WITH_TIMEOUT(stagesOf(stages).contains(VpnStage::connected), kStageWaitMs);
    // After the second start, only one process may serve the client interface, so the first one
    // must have been replaced rather than left running.
    QCOMPARE(net_->processesForClientIface(), 1);
    const ToolResult ping =
        net_->inClient({"ping", "-c", "1", "-W", "2", net_->peerTunnelAddress()});
    QVERIFY2(ping.exitCode == 0, qPrintable(ping.output));
    // A client going away leaves the tunnel up.
    makeClient();
    QVERIFY(runTask(wireGuard_->isConnected()));
    QVERIFY(runTask(wireGuard_->stopVPN()));
    QVERIFY(!interfacePresent());
  }

  void onlyRootAndTheGroupMayConnect_data() {
    // gid becomes the primary group, and groups becomes the supplementary list. 65534 is the group
    // the socket belongs to, as socketBelongsToTheGroupOnly checks.
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QList<uint>>("groups");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("group as primary") << 65534u << QList<uint>{} << true;
    QTest::newRow("group as supplementary") << 4242u << QList<uint>{65534u} << true;
    QTest::newRow("outside the group") << 4242u << QList<uint>{4243u} << false;
  }

  void onlyRootAndTheGroupMayConnect() {
    QFETCH(uint, gid);
    QFETCH(QList<uint>, groups);
    QFETCH(bool, allowed);
    // The socket is root:group 0660; open the way to it, the credential check stays.
    QCOMPARE(::chmod(net_->socketDir().toLocal8Bit().constData(), 0711), 0);
    QCOMPARE(::chmod(net_->socketPath().toLocal8Bit().constData(), 0666), 0);
    const std::vector<gid_t> groupList(groups.begin(), groups.end());
    // The probe connects as uid 4242, which is not root. Permissions are put back before the
    // checks, so a failed check does not leave the directory and socket open.
    const QByteArray answer = firstAnswerAs(net_->socketPath(), 4242, gid, groupList);
    ::chmod(net_->socketPath().toLocal8Bit().constData(), 0660);
    ::chmod(net_->socketDir().toLocal8Bit().constData(), 0700);
    if (allowed) {
      // An allowed peer must get exactly the ok line; a refused one only needs an answer that
      // contains "denied".
      QCOMPARE(answer.trimmed(), QByteArray("{\"ok\":true}"));
    } else {
      QVERIFY2(answer.contains("\"denied\""), answer.constData());
    }
  }

  void socketBelongsToTheGroupOnly() {
    struct stat st {};
    QCOMPARE(::stat(net_->socketPath().toLocal8Bit().constData(), &st), 0);
    // Only the permission bits are compared: 0660, owned by uid 0 and gid 65534.
    QCOMPARE(st.st_mode & 0777, 0660u);
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(st.st_gid, 65534u);
  }

  void killedHelperLeavesNothingHalfConfigured() {
    QVERIFY(waitForStreamOpen());
    QSignalSpy stages(channel_.get(), &TunnelPluginInterface::vpnStageSnapshot);
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    QTRY_VERIFY_WITH_TIMEOUT(stagesOf(stages).contains(VpnStage::connected), kStageWaitMs);

    // A call that is under way when the helper dies fails instead of hanging.
    net_->killHelper(SIGSTOP);
    // The coroutine sets these when it finishes, so the test can see from outside whether the stop
    // call is still pending.
    bool done = false;
    bool result = true;
    // Named: the captures live in the lambda, which must outlive the suspended coroutine.
    auto stopCall = [&]() -> QCoro::Task<> {
      result = co_await wireGuard_->stopVPN();
      done = true;
    };
    stopCall();
    // With the helper stopped by SIGSTOP, nothing can answer, so after 300 ms the call must still
    // be pending.
    QTest::qWait(300);
    QVERIFY(!done);
    // SIGKILL ends the helper and its connection, and the pending stop must then finish with false
    // within 10 s.
    net_->killHelper(SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(!result);

    // Its device does not outlive it.
    QTRY_COMPARE_WITH_TIMEOUT(net_->processesForClientIface(), 0, 10000);
    // The helper is restarted with the same options as in initTestCase; no interface or route may
    // have survived.
    QVERIFY(net_->startHelper({"--group", "nogroup"}));
    QVERIFY(!interfacePresent());
    QVERIFY(!routedThroughTunnel(net_->routedPrefix()));
    QVERIFY(!runTask(wireGuard_->isConnected()));

    // The stage stream finds the new helper by itself.
    QTRY_VERIFY_WITH_TIMEOUT(channel_->isStageStreamOpen(), 10000);
    stages.clear();
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    QTRY_VERIFY_WITH_TIMEOUT(stagesOf(stages).contains(VpnStage::connected), kStageWaitMs);
    QVERIFY(runTask(wireGuard_->stopVPN()));
    QVERIFY(!interfacePresent());
  }

  // The checks run straight after killHelper returns, with no retries: the interface, its
  // processes and the socket file must already be gone, and initializeVPN must fail with no helper
  // to reach.
  void helperStopsCleanlyOnSigterm() {
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    QTRY_VERIFY_WITH_TIMEOUT(interfacePresent(), 10000);
    net_->killHelper(SIGTERM);
    QVERIFY(!interfacePresent());
    QCOMPARE(net_->processesForClientIface(), 0);
    QVERIFY(!QFileInfo::exists(net_->socketPath()));
    QVERIFY(!runTask(wireGuard_->initializeVPN()));
  }
};

QTEST_GUILESS_MAIN(TstTunnelE2e)
#include "tst_tunnel_e2e.moc"
