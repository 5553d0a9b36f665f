/*
 * Builds throwaway network namespaces for end-to-end runs with the ip, wg and sysctl tools: a
 * client and a peer joined by a veth pair, with a wireguard-go device in the peer, plus, through
 * addInternet, a third namespace routed behind the peer. setUp must come first, since addInternet,
 * startHelper, peerHandshakesAnew and the config builders use the interfaces, keys and directory
 * it makes. Every external command goes through runTool. tearDown, which the destructor also runs,
 * stops both processes, deletes the namespaces and /etc/netns entries and prints the helper's log.
 */
#include "netns_fixture.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>

#include "build_settings.h"

namespace {
// The client end carries its prefix; the peer address is kept bare so it can serve as the tunnel
// endpoint, and setUp appends /24 to it.
constexpr char kVethClientAddress[] = "10.200.0.1/24";
constexpr char kVethPeerAddress[] = "10.200.0.2";
constexpr char kPeerPort[] = "51820";
}  // namespace

// Start and finish each wait up to timeoutMs, so a call can take about twice that; on a failed
// start or a timeout the result stays default-constructed, and a hung tool is killed and reaped
// for at most one more second.
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  ToolResult result;
  if (!process.waitForStarted(timeoutMs)) return result;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return result;
  }
  result.output = QString::fromLocal8Bit(process.readAll());
  // A crashed tool reports -1, so callers that check exitCode != 0 count it as a failure.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

NetnsFixture::NetnsFixture() {
  // pid first so that leftovers of a crashed run can be told apart from live runs.
  suffix_ =
      QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->bounded(1000, 9999));
  clientNs_ = "pt-client-" + suffix_;
  peerNs_ = "pt-peer-" + suffix_;
  internetNs_ = "pt-inet-" + suffix_;
  // A separate six-digit number keeps interface names short: "ptc" plus six digits is nine
  // characters, within the kernel's fifteen-character limit.
  const QString shortId = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
  clientIface_ = "ptc" + shortId;  // the UAPI socket directory is shared by all namespaces
  peerIface_ = "ptp" + shortId;
}

NetnsFixture::~NetnsFixture() { tearDown(); }

// Names come both from the folders in /etc/netns and from the first word of each `ip netns list`
// line, so a namespace known to only one of them is still found.
void NetnsFixture::removeStaleNamespaces() {
  static const QRegularExpression ours("^pt-(client|peer|inet)-(\\d+)-\\d+$");
  QStringList names = QDir("/etc/netns").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &line : runTool("ip", {"netns", "list"}).output.split('\n')) {
    names << line.section(' ', 0, 0);
  }
  for (const QString &name : names) {
    const auto match = ours.match(name);
    // Only names of our pattern whose pid has no /proc entry go; for example pt-peer-4242-1234 is
    // deleted when /proc/4242 does not exist.
    if (match.hasMatch() && !QFileInfo::exists("/proc/" + match.captured(2))) {
      runTool("ip", {"netns", "delete", name});
      QDir("/etc/netns/" + name).removeRecursively();
    }
  }
}

bool NetnsFixture::setUp(QString *error) {
  removeStaleNamespaces();
  if (!dir_.isValid()) {
    *error = "no temporary directory";
    return false;
  }
  // Set before the first step so that tearDown also removes a setup that failed halfway.
  made_ = true;
  // The veth names reuse the interface's digits: ptc123456 gives pvc123456 and pvp123456.
  const QString vethClient = "pvc" + clientIface_.mid(3);
  const QString vethPeer = "pvp" + clientIface_.mid(3);
  const QList<QStringList> steps = {
      {"netns", "add", clientNs_},
      {"netns", "add", peerNs_},
      {"link", "add", vethClient, "netns", clientNs_, "type", "veth", "peer", "name", vethPeer,
       "netns", peerNs_},
      {"-n", clientNs_, "link", "set", "lo", "up"},
      {"-n", peerNs_, "link", "set", "lo", "up"},
      {"-n", clientNs_, "address", "add", kVethClientAddress, "dev", vethClient},
      {"-n", peerNs_, "address", "add", QString(kVethPeerAddress) + "/24", "dev", vethPeer},
      {"-n", clientNs_, "link", "set", vethClient, "up"},
      {"-n", peerNs_, "link", "set", vethPeer, "up"},
  };
  // Stops at the first step that fails, with error holding the command and its output.
  for (const QStringList &step : steps) {
    const ToolResult r = runTool("ip", step);
    if (r.exitCode != 0) {
      *error = "ip " + step.join(' ') + ": " + r.output;
      return false;
    }
  }
  auto genKey = [](QString *priv, QString *pub) {
    *priv = runTool("wg", {"genkey"}).output.trimmed();
    // The private key is fed to `wg pubkey` on its standard input.
    QProcess p;
    p.start("wg", {"pubkey"});
    p.waitForStarted();
    p.write(priv->toLatin1() + "\n");
    p.closeWriteChannel();
    p.waitForFinished(5000);
    *pub = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
  };
  genKey(&clientPrivate_, &clientPublic_);
  genKey(&peerPrivate_, &peerPublic_);
  // A 32-byte WireGuard key in base64 is 44 characters, so any other length means a tool failed or
  // printed something else.
  if (clientPublic_.size() != 44 || peerPublic_.size() != 44) {
    *error = "wg genkey/pubkey failed";
    return false;
  }

  peerDevice_ = std::make_unique<QProcess>();
  peerDevice_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Runs in the foreground (-f) inside the peer namespace, so QProcess tracks the device itself.
  peerDevice_->start("ip", {"netns", "exec", peerNs_, "wireguard-go", "-f", peerIface_});
  QDeadlineTimer ready(5000);
  // Polls up to 5 s for the device's UAPI socket, leaving early if the process has exited.
  while (!QFileInfo::exists("/var/run/wireguard/" + peerIface_ + ".sock") && !ready.hasExpired()) {
    if (peerDevice_->waitForFinished(50)) break;
  }
  // wg set reads the private key from a file, so it is written into the temporary directory and
  // removed right after use.
  const QString keyFile = dir_.path() + "/peer.key";
  QFile key(keyFile);
  if (!key.open(QIODevice::WriteOnly) || key.write(peerPrivate_.toLatin1() + "\n") < 0)
    return false;
  key.close();
  const ToolResult set = inPeer({"wg", "set", peerIface_, "private-key", keyFile, "listen-port",
                                 kPeerPort, "peer", clientPublic_, "allowed-ips", "10.201.0.1/32"});
  QFile::remove(keyFile);
  if (set.exitCode != 0) {
    *error = "wg set: " + set.output;
    return false;
  }
  for (const QStringList &step :
       QList<QStringList>{{"-n", peerNs_, "address", "add", "10.201.0.2/24", "dev", peerIface_},
                          {"-n", peerNs_, "address", "add", "10.202.0.1/16", "dev", peerIface_},
                          {"-n", peerNs_, "link", "set", peerIface_, "up"}}) {
    const ToolResult r = runTool("ip", step);
    if (r.exitCode != 0) {
      *error = "ip " + step.join(' ') + ": " + r.output;
      return false;
    }
  }
  return true;
}

bool NetnsFixture::addInternet(QString *error) {
  const QString vethPeer = "pip" + clientIface_.mid(3);
  const QString vethInet = "pii" + clientIface_.mid(3);
  const QString vethClient = "pvc" + clientIface_.mid(3);
  const QString vethPeerSide = "pvp" + clientIface_.mid(3);
  // Reuses the veth and interface names setUp built from the same digits, so setUp must have
  // succeeded. nodad skips duplicate address detection on the addresses added here. The internet
  // namespace routes the tunnel's prefixes back through the peer, and the client's default routes
  // point at the peer's veth end, so the client reaches that namespace through the peer even
  // without the tunnel.
  const QList<QStringList> steps = {
      {"netns", "add", internetNs_},
      {"link", "add", vethPeer, "netns", peerNs_, "type", "veth", "peer", "name", vethInet, "netns",
       internetNs_},
      {"-n", internetNs_, "link", "set", "lo", "up"},
      {"-n", peerNs_, "address", "add", "10.203.0.1/24", "dev", vethPeer},
      {"-n", internetNs_, "address", "add", "10.203.0.2/24", "dev", vethInet},
      {"-n", peerNs_, "address", "add", "fd00:203::1/64", "dev", vethPeer, "nodad"},
      {"-n", internetNs_, "address", "add", "fd00:203::2/64", "dev", vethInet, "nodad"},
      {"-n", peerNs_, "address", "add", "fd00:201::2/64", "dev", peerIface_, "nodad"},
      {"-n", peerNs_, "address", "add", "fd00:200::2/64", "dev", vethPeerSide, "nodad"},
      {"-n", clientNs_, "address", "add", "fd00:200::1/64", "dev", vethClient, "nodad"},
      {"-n", peerNs_, "link", "set", vethPeer, "up"},
      {"-n", internetNs_, "link", "set", vethInet, "up"},
      {"-n", internetNs_, "route", "add", "10.201.0.0/24", "via", "10.203.0.1"},
      {"-n", internetNs_, "route", "add", "fd00:201::/64", "via", "fd00:203::1"},
      {"-n", clientNs_, "route", "add", "default", "via", "10.200.0.2"},
      {"-n", clientNs_, "-6", "route", "add", "default", "via", "fd00:200::2"},
  };
  for (const QStringList &step : steps) {
    const ToolResult r = runTool("ip", step);
    if (r.exitCode != 0) {
      *error = "ip " + step.join(' ') + ": " + r.output;
      return false;
    }
  }
  // Forwarding in the peer lets it route between its WireGuard interface and the internet veth.
  const QList<QStringList> settings = {
      {peerNs_, "net.ipv4.ip_forward=1"},
      {peerNs_, "net.ipv6.conf.all.forwarding=1"},
      // Starts from the kernel's default so that the helper's change shows.
      {clientNs_, "net.ipv4.conf.all.src_valid_mark=0"},
  };
  for (const QStringList &setting : settings) {
    const ToolResult r =
        runTool("ip", {"netns", "exec", setting[0], "sysctl", "-q", "-w", setting[1]});
    if (r.exitCode != 0) {
      *error = "sysctl " + setting[1] + ": " + r.output;
      return false;
    }
  }
  // wg set on an existing peer replaces its allowed-ips list, so both the IPv4 address from setUp
  // and the IPv6 one are given.
  const ToolResult set = inPeer({"wg", "set", peerIface_, "peer", clientPublic_, "allowed-ips",
                                 "10.201.0.1/32,fd00:201::1/128"});
  if (set.exitCode != 0) {
    *error = "wg set: " + set.output;
    return false;
  }
  // Link-local addresses settle (duplicate address detection) before any snapshot.
  QDeadlineTimer settled(10000);
  // Polls every 100 ms for up to 10 s until the client namespace lists no tentative IPv6 address.
  while (!settled.hasExpired()) {
    const QString tentative =
        runTool("ip", {"-n", clientNs_, "-6", "address", "show", "tentative"}).output.trimmed();
    if (tentative.isEmpty()) return true;
    QThread::msleep(100);
  }
  *error = "IPv6 addresses stay tentative";
  return false;
}

// ip netns exec shows files from /etc/netns/<name>/ in place of those in /etc, so commands run in
// the client namespace see this file as /etc/resolv.conf.
bool NetnsFixture::provideResolvConf(const QByteArray &content) {
  if (!QFileInfo::exists("/etc/netns")) {
    if (!QDir("/etc").mkdir("netns")) return false;
    // Recorded so that tearDown removes /etc/netns only when this fixture created it.
    madeNetnsFolder_ = true;
  }
  if (!QDir("/etc/netns").mkpath(clientNs_)) return false;
  QFile file(resolvConfPath());
  // Succeeds only when the whole content was written.
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString NetnsFixture::resolvConfPath() const { return "/etc/netns/" + clientNs_ + "/resolv.conf"; }

// Sends all IPv4 and IPv6 traffic through the tunnel to the peer's veth address on port 51820; the
// IPv6 address is one the peer accepts only after addInternet.
QString NetnsFixture::fullTunnelConfig(const QString &dns) const {
  return QStringLiteral(
             "[Interface]\n"
             "PrivateKey = %1\n"
             "Address = 10.201.0.1/24, fd00:201::1/64\n"
             "DNS = %2\n"
             "\n"
             "[Peer]\n"
             "PublicKey = %3\n"
             "AllowedIPs = 0.0.0.0/0, ::/0\n"
             "Endpoint = %4:%5\n")
      .arg(clientPrivate_, dns, peerPublic_, kVethPeerAddress, kPeerPort);
}

QString NetnsFixture::clientConfig(const QString &extraInterfaceLines,
                                   const QString &extraAllowedIps) const {
  return QStringLiteral(
             "[Interface]\n"
             "PrivateKey = %1\n"
             "Address = 10.201.0.1/24\n"
             "MTU = 1380\n"
             "%2"
             "\n"
             "[Peer]\n"
             "PublicKey = %3\n"
             "AllowedIPs = 10.201.0.0/24, %4%5\n"
             "Endpoint = %6:%7\n"
             "PersistentKeepalive = 25\n")
      .arg(clientPrivate_, extraInterfaceLines, peerPublic_, routedPrefix(),
           extraAllowedIps.isEmpty() ? QString() : ", " + extraAllowedIps, kVethPeerAddress,
           kPeerPort);
}

bool NetnsFixture::startHelper(const QStringList &extraOptions) {
  helper_ = std::make_unique<QProcess>();
  helper_->setProcessChannelMode(QProcess::MergedChannels);
  // Appends, so the log file keeps the output of every start in this fixture.
  helper_->setStandardOutputFile(helperLogPath(), QIODevice::Append);
  QStringList arguments = {"netns",    "exec",       clientNs_,      PELLORA_TUNNELD_PATH,
                           "--socket", socketPath(), "--state-file", statePath(),
                           "--dns",    "file"};
  // The defaults are added only when the caller did not pass the option itself; the resolv.conf
  // default lies in the temporary directory.
  if (!extraOptions.contains("--interface")) arguments << "--interface" << clientIface_;
  if (!extraOptions.contains("--resolv-conf")) {
    arguments << "--resolv-conf" << dir_.path() + "/resolv.conf";
  }
  helper_->start("ip", arguments + extraOptions);
  if (!helper_->waitForStarted(5000)) return false;
  QDeadlineTimer deadline(10000);
  // Ready once it answers: it undoes an earlier run's leftovers before it does.
  const QByteArray hello =
      QByteArray("{\"channel\":\"") + BuildSettings::kPluginId + "/wgstage\"}\n";
  // Each round tries to connect for 200 ms, sends the hello line and waits up to 5 s for a reply
  // containing "ok"; a helper that exits makes it fail at once, and the last round may run past
  // the 10 s deadline.
  while (!deadline.hasExpired()) {
    QLocalSocket probe;
    probe.connectToServer(socketPath());
    if (probe.waitForConnected(200)) {
      probe.write(hello);
      if (probe.waitForReadyRead(5000) && probe.readLine().contains("\"ok\"")) return true;
    }
    if (helper_->waitForFinished(50)) return false;
  }
  return false;
}

QString NetnsFixture::helperLog() const {
  QFile log(helperLogPath());
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// 0 when no helper was ever started.
qint64 NetnsFixture::helperPid() const { return helper_ ? helper_->processId() : 0; }

void NetnsFixture::killHelper(int signal) {
  if (!helper_ || helper_->state() == QProcess::NotRunning) return;
  // `ip netns exec` execs the helper, so this is the helper's own pid.
  ::kill(pid_t(helper_->processId()), signal);
  // Only SIGKILL and SIGTERM wait for the exit; any other signal returns at once.
  if (signal == SIGKILL || signal == SIGTERM) helper_->waitForFinished(10000);
}

ToolResult NetnsFixture::inClient(const QStringList &command, int timeoutMs) const {
  return runTool("ip", QStringList{"netns", "exec", clientNs_} + command, timeoutMs);
}

ToolResult NetnsFixture::inPeer(const QStringList &command, int timeoutMs) const {
  return runTool("ip", QStringList{"netns", "exec", peerNs_} + command, timeoutMs);
}

// Removes the client from the peer and adds it back with the same allowed-ips, an endpoint at the
// client's veth address and current listen port, and a 1 s keepalive, so the peer itself sends the
// next handshake.
bool NetnsFixture::peerHandshakesAnew(QString *error) {
  const ToolResult port = inClient({"wg", "show", clientIface_, "listen-port"});
  const ToolResult allowed = inPeer({"wg", "show", peerIface_, "allowed-ips"});
  // "<public key>\t<prefix> <prefix>..."
  const QString prefixes = allowed.output.section('\t', 1).simplified().replace(' ', ',');
  // toInt gives 0 for unreadable output, and a port of 0 also counts as unreadable here.
  if (port.exitCode != 0 || port.output.trimmed().toInt() <= 0 || allowed.exitCode != 0 ||
      prefixes.isEmpty()) {
    *error = "cannot read the tunnel's settings: " + port.output + allowed.output;
    return false;
  }
  const QString endpoint =
      QString(kVethClientAddress).section('/', 0, 0) + ':' + port.output.trimmed();
  for (const QStringList &arguments :
       QList<QStringList>{{"peer", clientPublic_, "remove"},
                          {"peer", clientPublic_, "allowed-ips", prefixes, "endpoint", endpoint,
                           "persistent-keepalive", "1"}}) {
    const ToolResult r = inPeer(QStringList{"wg", "set", peerIface_} + arguments);
    if (r.exitCode != 0) {
      *error = "wg set " + arguments.join(' ') + ": " + r.output;
      return false;
    }
  }
  return true;
}

QString NetnsFixture::clientNetworkState() const {
  // Links, addresses and the routes of every table are joined into one text, so two calls can be
  // compared as plain strings.
  return runTool("ip", {"-n", clientNs_, "-o", "link"}).output +
         runTool("ip", {"-n", clientNs_, "-o", "address"}).output +
         runTool("ip", {"-n", clientNs_, "route", "show", "table", "all"}).output;
}

QString NetnsFixture::clientRoutingState() const {
  QString state;
  // Rules and routes of every table, for IPv4 and then IPv6.
  for (const QString &family : {"-4", "-6"}) {
    state += runTool("ip", {"-n", clientNs_, family, "rule"}).output;
    state += runTool("ip", {"-n", clientNs_, family, "route", "show", "table", "all"}).output;
  }
  return state;
}

int NetnsFixture::helperFdCount() const {
  if (!helper_ || helper_->state() != QProcess::Running) return -1;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(helper_->processId()));
  // QDir::System is needed because socket and pipe entries are symlinks that do not resolve and
  // would otherwise be skipped; -1 means the helper is not running or its folder is gone.
  return fds.exists()
             ? int(fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size())
             : -1;
}

QList<qint64> NetnsFixture::clientDevicePids() const {
  QList<qint64> pids;
  // Entries that are not processes have no readable cmdline and are skipped.
  for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
    QFile cmdline("/proc/" + pid + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    // Arguments are NUL-separated; a match is a first argument ending in wireguard-go with the
    // client interface's name among the rest, as in "wireguard-go -f ptc123456".
    if (args.value(0).endsWith("wireguard-go") && args.contains(clientIface_.toLatin1()))
      pids << pid.toLongLong();
  }
  return pids;
}

void NetnsFixture::tearDown() {
  if (!made_) return;
  // Cleared first, so a later call, such as the destructor's after an explicit tearDown, does
  // nothing.
  made_ = false;
  if (helper_ && helper_->state() != QProcess::NotRunning) {
    helper_->terminate();
    // The helper gets 10 s to exit after SIGTERM before it is killed; the peer device gets 5 s.
    if (!helper_->waitForFinished(10000)) {
      helper_->kill();
      helper_->waitForFinished(3000);
    }
  }
  if (peerDevice_ && peerDevice_->state() != QProcess::NotRunning) {
    peerDevice_->terminate();
    if (!peerDevice_->waitForFinished(5000)) {
      peerDevice_->kill();
      peerDevice_->waitForFinished(3000);
    }
  }
  std::fputs(qPrintable("pellora-tunneld's log:\n" + helperLog()), stderr);
  runTool("ip", {"netns", "delete", clientNs_});
  runTool("ip", {"netns", "delete", peerNs_});
  // Deleted even when addInternet never ran; the failure of that call is ignored, like those of
  // the others.
  runTool("ip", {"netns", "delete", internetNs_});
  QDir("/etc/netns/" + clientNs_).removeRecursively();
  if (madeNetnsFolder_) QDir("/etc").rmdir("netns");  // only when empty
}
