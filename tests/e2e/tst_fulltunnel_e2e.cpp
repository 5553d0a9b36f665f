// A full tunnel through the real pellora-tunneld: every address goes through it while it is
// up, and afterwards rules, routes, resolvers and the sysctl it needed are exactly as they
// were, after a clean stop, a SIGTERM, and a SIGKILL followed by a new start. Needs root.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "../common/run_task.h"
#include "build_settings.h"
#include "helper_client.h"
#include "netns_fixture.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"

namespace {
// Each cycle in manyCyclesLeaveNothingBehind is one connect followed by one stop on the same
// helper.
constexpr int kCycles = 50;
// There is deliberately no final newline, and resolvConfSeenInside compares it byte for byte, so a
// restore that adds or drops one trailing byte fails.
const QByteArray kOriginalResolvConf =
    "# the namespace's own\nnameserver 10.200.0.2\noptions edns0";
// One IPv4 and one IPv6 resolver; the full-tunnel test expects them as two nameserver lines in
// this order.
const QString kTunnelDns = QStringLiteral("10.203.0.53, fd00:203::53");

// What a resolver file is, as the byte-for-byte comparison needs it.
struct FileShape {
  // When lstat fails, every field keeps its default, so two absent files compare equal.
  bool exists = false;
  QString symlinkTarget;
  QByteArray content;
  // This is the whole st_mode, type bits included, so a symlink replaced by a regular file differs
  // even with equal content.
  uint mode = 0;
  bool operator==(const FileShape &) const = default;
};

// lstat describes a symlink itself rather than the file it points to, which is what lets the tests
// notice a link that was followed instead of replaced.
FileShape shapeOf(const QString &path) {
  FileShape shape;
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return shape;
  shape.exists = true;
  shape.mode = st.st_mode;
  shape.symlinkTarget = QFileInfo(path).symLinkTarget();
  // A link is described by its target path alone; its content stays empty, as it also does when a
  // regular file cannot be opened.
  if (!S_ISLNK(st.st_mode)) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) shape.content = file.readAll();
  }
  return shape;
}
}  // namespace

class TstFullTunnelE2e : public QObject {
  Q_OBJECT

 private:
  // The fixture is created only once initTestCase's skips have passed, and resetting it in
  // cleanupTestCase removes the namespaces; every test shares it in order.
  std::unique_ptr<NetnsFixture> net_;
  HelperClient client_;
  // This snapshot is taken before the first helper starts, and every later comparison is made
  // against it.
  QString routingBefore_;

  // The helper as the namespace's own: it sees the bind-mounted /etc/resolv.conf.
  const QStringList helperOptions_ = {"--group",          "nogroup",         "--resolv-conf",
                                      "/etc/resolv.conf", "--poll-interval", "100"};

  // Going through inClient means the bind-mounted namespace file is read, not the machine's.
  QByteArray resolvConfSeenInside() const {
    return net_->inClient({"cat", "/etc/resolv.conf"}).output.toUtf8();
  }

  // The full tunnel needs this sysctl at 1 while it is up, and it must return to 0 afterwards.
  QString srcValidMark() const {
    return net_->inClient({"sysctl", "-n", "net.ipv4.conf.all.src_valid_mark"}).output.trimmed();
  }

  bool interfacePresent() const {
    return net_->inClient({"ip", "link", "show", "dev", net_->clientIface()}).exitCode == 0;
  }

  bool connectFullTunnel() { return client_.connect(net_->fullTunnelConfig(kTunnelDns)); }

  // A fresh client whose stage stream is open on the helper running now.
  bool makeClient() { return client_.open(*net_); }

  // A new client is opened after each start because the old connection belonged to the previous
  // helper process.
  bool startHelper(const QStringList &options) {
    return net_->startHelper(options) && makeClient();
  }

  // SIGTERM lets the old helper undo its own changes before the new one starts.
  bool restartHelper(const QStringList &options) {
    net_->killHelper(SIGTERM);
    return startHelper(options);
  }

  // Everything as it was before the tunnel: rules, routes, resolvers, sysctl, no device.
  void verifyRestored() {
    // QCOMPARE failing here returns from verifyRestored only, so the calling test continues,
    // though QTest has already recorded the failure.
    QCOMPARE(net_->clientRoutingState(), routingBefore_);
    QCOMPARE(resolvConfSeenInside(), kOriginalResolvConf);
    QCOMPARE(srcValidMark(), QStringLiteral("0"));
    QVERIFY(!interfacePresent());
    QCOMPARE(net_->processesForClientIface(), 0);
    // A leftover state file would mean the helper still believes it has something to undo.
    QVERIFY(!QFileInfo::exists(net_->statePath()));
  }

 private slots:
  // Missing root, tun, IPv6 or tools skip the whole run instead of failing it.
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root: creates network namespaces");
    if (!QFileInfo::exists("/dev/net/tun")) QSKIP("no /dev/net/tun");
    if (!QFileInfo::exists("/proc/sys/net/ipv6")) QSKIP("no IPv6 in this kernel");
    for (const char *tool : {"ip", "wg", "wireguard-go", "ping", "sysctl"}) {
      if (runTool("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}).exitCode != 0) {
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
      }
    }
    net_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(net_->setUp(&error), qPrintable(error));
    QVERIFY2(net_->addInternet(&error), qPrintable(error));
    // The following comparison proves the bind mount works before any test relies on it.
    QVERIFY(net_->provideResolvConf(kOriginalResolvConf));
    QCOMPARE(resolvConfSeenInside(), kOriginalResolvConf);
    // Without the tunnel the internet host has no way back to the client.
    QVERIFY(net_->inClient({"ping", "-c", "1", "-W", "1", net_->internetHost()}).exitCode != 0);
    // The snapshot is taken after addInternet and the resolver file, but before the helper exists.
    routingBefore_ = net_->clientRoutingState();
    QVERIFY(startHelper(helperOptions_));
  }

  // The client is closed before the fixture, whose teardown stops the helper and removes the
  // namespaces.
  void cleanupTestCase() {
    client_.close();
    net_.reset();
  }

  void everythingGoesThroughTheTunnelExceptItsOwnPackets() {
    QVERIFY(connectFullTunnel());
    const QString iface = net_->clientIface();
    for (const QString &host : {net_->internetHost(), net_->internetHost6()}) {
      const ToolResult ping = net_->inClient({"ping", "-c", "1", "-W", "2", host});
      QVERIFY2(ping.exitCode == 0, qPrintable(host + ": " + ping.output));
      const QString route = net_->inClient({"ip", "route", "get", host}).output;
      QVERIFY2(route.contains("dev " + iface), qPrintable(route));
    }
    // Besides the device, the route must also pick the tunnel's own address as source.
    QVERIFY(net_->inClient({"ip", "route", "get", net_->internetHost()})
                .output.contains("src " + net_->tunnelAddress()));
    // The device's own packets to the endpoint carry its mark and keep the normal route.
    const QString endpointRoute =
        net_->inClient({"ip", "route", "get", net_->endpointAddress(), "mark", "0x706c7261"})
            .output;
    // A lookup carrying the device's fwmark must avoid the WireGuard interface and leave by the
    // pvc link, otherwise the tunnel would route its own packets into itself.
    QVERIFY2(!endpointRoute.contains(iface) && endpointRoute.contains("dev pvc"),
             qPrintable(endpointRoute));
    // This is the helper's file with a trailing newline, unlike the original it replaces.
    QCOMPARE(resolvConfSeenInside(),
             QByteArray("# Written by pellora-tunneld while the tunnel is up; restored when it "
                        "stops.\nnameserver 10.203.0.53\nnameserver fd00:203::53\n"));
    QCOMPARE(srcValidMark(), QStringLiteral("1"));

    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    verifyRestored();
  }

  // A second helper given the same interface, state file and socket must exit 1 in both normal and
  // restore-only mode, touching neither routing nor state.
  void secondHelperLeavesARunningTunnelAlone() {
    QVERIFY(connectFullTunnel());
    const QString routingUp = net_->clientRoutingState();
    const QStringList common = {
        "--interface", net_->clientIface(), "--state-file",    net_->statePath(), "--dns",
        "file",        "--socket",          net_->socketPath()};
    for (const QStringList &mode : {QStringList{"--group", "nogroup"}, {"--restore-only"}}) {
      const ToolResult second = net_->inClient(QStringList{PELLORA_TUNNELD_PATH} + common + mode);
      QVERIFY2(second.exitCode == 1, qPrintable(second.output));
    }
    QCOMPARE(net_->clientRoutingState(), routingUp);
    QVERIFY(QFileInfo::exists(net_->statePath()));
    QCOMPARE(net_->inClient({"ping", "-c", "1", "-W", "2", net_->internetHost()}).exitCode, 0);
    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    verifyRestored();
  }

  // SIGKILL leaves no chance to clean up, so the state file and the kernel's rules remain; the
  // next start reads that file and undoes them.
  void helperKilledWhileConnectedRestoresOnNextStart() {
    QVERIFY(connectFullTunnel());
    net_->killHelper(SIGKILL);
    QVERIFY(QFileInfo::exists(net_->statePath()));
    QVERIFY(net_->clientRoutingState() != routingBefore_);  // the kernel keeps the rules
    QVERIFY(startHelper(helperOptions_));
    verifyRestored();
  }

  // SIGTERM restores on its own; the helper is started again for the tests that follow.
  void helperStoppedBySigtermRestores() {
    QVERIFY(connectFullTunnel());
    net_->killHelper(SIGTERM);
    verifyRestored();
    QVERIFY(startHelper(helperOptions_));
  }

  // This run has no socket, only the interface, state file and DNS mode it needs to undo.
  void restoreOnlyModeUndoesWhatAKilledHelperLeft() {
    QVERIFY(connectFullTunnel());
    net_->killHelper(SIGKILL);
    const ToolResult restore =
        net_->inClient({PELLORA_TUNNELD_PATH, "--restore-only", "--interface", net_->clientIface(),
                        "--state-file", net_->statePath(), "--dns", "file"});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.output));
    verifyRestored();
    QVERIFY(startHelper(helperOptions_));
  }

  void resolverFileComesBackExactly_data() {
    QTest::addColumn<QString>("shape");
    // Rows sharing a first letter in their tag reuse one folder, which is emptied first.
    QTest::addColumn<int>("ending");  // 0: stop call, else the signal the helper gets
    QTest::newRow("regular file, stopped") << "file" << 0;
    QTest::newRow("regular file, killed") << "file" << int(SIGKILL);
    QTest::newRow("symlink, terminated") << "symlink" << int(SIGTERM);
    QTest::newRow("symlink, killed") << "symlink" << int(SIGKILL);
    QTest::newRow("absent, killed") << "absent" << int(SIGKILL);
  }

  void resolverFileComesBackExactly() {
    QFETCH(QString, shape);
    QFETCH(int, ending);
    // The tag's first char goes through QString::number as an integer, so "regular file, killed"
    // gives etc-114, and "absent, killed" gives etc-97.
    const QString folder =
        net_->socketDir() + "/etc-" + QString::number(QTest::currentDataTag()[0]);
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder + "/run"));
    const QString path = folder + "/resolv.conf";
    // The stub target exists in every row so that writing through the symlink can be detected.
    QFile target(folder + "/run/stub-resolv.conf");
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("nameserver 127.0.0.53\n");
    target.close();
    if (shape == "file") {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // The missing final newline and mode 0640 make the restore reproduce both the bytes and the
      // permissions.
      file.write("nameserver 192.0.2.1\n# no newline at the end");
      file.close();
      QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    } else if (shape == "symlink") {
      // The relative target resolves from the link's own folder to the run/ stub.
      QVERIFY(QFile::link("run/stub-resolv.conf", path));
    }
    const FileShape before = shapeOf(path);
    const FileShape targetBefore = shapeOf(target.fileName());

    const QStringList options = {"--group", "nogroup", "--resolv-conf", path};
    // The helper is restarted to point at this row's file instead of /etc/resolv.conf.
    QVERIFY(restartHelper(options));
    QVERIFY(runTask(client_.wireGuard()->startVpn(net_->fullTunnelConfig(kTunnelDns))));
    QVERIFY(shapeOf(path).content.contains("nameserver 10.203.0.53"));
    QCOMPARE(shapeOf(target.fileName()), targetBefore);  // a symlink is replaced, not followed
    if (ending == 0) {
      QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    } else {
      net_->killHelper(ending);
      // After SIGTERM the dying helper restored on its own; after SIGKILL only a new start
      // restores.
      if (ending == SIGKILL) QVERIFY(startHelper(options));
    }
    // For the absent row, before.exists is false, so the helper must remove the file it created.
    QCOMPARE(shapeOf(path), before);
    QCOMPARE(shapeOf(target.fileName()), targetBefore);
    QCOMPARE(net_->clientRoutingState(), routingBefore_);
    QVERIFY(!QFileInfo::exists(net_->statePath()));
    // Hidden catches dot-named temporaries; the one allowed entry is resolv.conf itself, and none
    // remains for the absent row.
    QVERIFY(QDir(folder).entryList(QDir::Hidden | QDir::Files).size() <= 1);  // no temporaries
  }

  // The previous data row left the helper pointed at its own resolver file, or not running.
  void manyCyclesLeaveNothingBehind() {
    QVERIFY(restartHelper(helperOptions_));
    // One cycle first, so that what is opened once and kept does not count.
    QVERIFY(connectFullTunnel());
    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    // The descriptor baseline is taken after a warm-up cycle, so that descriptors opened once and
    // kept do not count as a leak.
    const int fdsBefore = net_->helperFdCount();
    QVERIFY(fdsBefore > 0);
    // ip -n reads the namespace's links from outside, without entering it.
    const QString linksBefore = runTool("ip", {"-n", net_->clientNs(), "-o", "link"}).output;
    for (int i = 0; i < kCycles; ++i) {
      QVERIFY2(connectFullTunnel(), qPrintable(QStringLiteral("cycle %1").arg(i)));
      QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    }
    verifyRestored();
    QCOMPARE(runTool("ip", {"-n", net_->clientNs(), "-o", "link"}).output, linksBefore);
    // The helper closes a finished call's connection on its next turn: let it settle.
    QTRY_VERIFY_WITH_TIMEOUT(net_->helperFdCount() <= fdsBefore, 5000);
  }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstFullTunnelE2e)
#include "tst_fulltunnel_e2e.moc"
