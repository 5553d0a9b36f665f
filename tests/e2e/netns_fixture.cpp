#include "netns_fixture.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <csignal>

namespace {
constexpr char kVethClientAddress[] = "10.200.0.1/24";
constexpr char kVethPeerAddress[] = "10.200.0.2";
constexpr char kPeerPort[] = "51820";
}  // namespace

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
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

NetnsFixture::NetnsFixture() {
  // pid first so that leftovers of a crashed run can be told apart from live runs.
  suffix_ =
      QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->bounded(1000, 9999));
  clientNs_ = "pt-client-" + suffix_;
  peerNs_ = "pt-peer-" + suffix_;
  const QString shortId = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
  clientIface_ = "ptc" + shortId;  // the UAPI socket directory is shared by all namespaces
  peerIface_ = "ptp" + shortId;
}

NetnsFixture::~NetnsFixture() { tearDown(); }

void NetnsFixture::removeStaleNamespaces() {
  static const QRegularExpression ours("^pt-(client|peer)-(\\d+)-\\d+$");
  const QStringList lines = runTool("ip", {"netns", "list"}).output.split('\n');
  for (const QString &line : lines) {
    const QString name = line.section(' ', 0, 0);
    const auto match = ours.match(name);
    if (match.hasMatch() && !QFileInfo::exists("/proc/" + match.captured(2))) {
      runTool("ip", {"netns", "delete", name});
    }
  }
}

bool NetnsFixture::setUp(QString *error) {
  removeStaleNamespaces();
  if (!dir_.isValid()) {
    *error = "no temporary directory";
    return false;
  }
  made_ = true;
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
  for (const QStringList &step : steps) {
    const ToolResult r = runTool("ip", step);
    if (r.exitCode != 0) {
      *error = "ip " + step.join(' ') + ": " + r.output;
      return false;
    }
  }
  auto genKey = [](QString *priv, QString *pub) {
    *priv = runTool("wg", {"genkey"}).output.trimmed();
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
  if (clientPublic_.size() != 44 || peerPublic_.size() != 44) {
    *error = "wg genkey/pubkey failed";
    return false;
  }

  peerDevice_ = std::make_unique<QProcess>();
  peerDevice_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peerDevice_->start("ip", {"netns", "exec", peerNs_, "wireguard-go", "-f", peerIface_});
  QDeadlineTimer ready(5000);
  while (!QFileInfo::exists("/var/run/wireguard/" + peerIface_ + ".sock") && !ready.hasExpired()) {
    if (peerDevice_->waitForFinished(50)) break;
  }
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

QString NetnsFixture::clientConfig(const QString &extraInterfaceLines) const {
  return QStringLiteral(
             "[Interface]\n"
             "PrivateKey = %1\n"
             "Address = 10.201.0.1/24\n"
             "MTU = 1380\n"
             "%2"
             "\n"
             "[Peer]\n"
             "PublicKey = %3\n"
             "AllowedIPs = 10.201.0.0/24, %4\n"
             "Endpoint = %5:%6\n"
             "PersistentKeepalive = 25\n")
      .arg(clientPrivate_, extraInterfaceLines, peerPublic_, routedPrefix(), kVethPeerAddress,
           kPeerPort);
}

bool NetnsFixture::startHelper(const QStringList &extraOptions) {
  helper_ = std::make_unique<QProcess>();
  helper_->setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList arguments = {"netns",    "exec",       clientNs_,     PELLORA_TUNNELD_PATH,
                           "--socket", socketPath(), "--interface", clientIface_};
  helper_->start("ip", arguments + extraOptions);
  if (!helper_->waitForStarted(5000)) return false;
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    QLocalSocket probe;
    probe.connectToServer(socketPath());
    if (probe.waitForConnected(200)) return true;
    if (helper_->waitForFinished(50)) return false;
  }
  return false;
}

qint64 NetnsFixture::helperPid() const { return helper_ ? helper_->processId() : 0; }

void NetnsFixture::killHelper(int signal) {
  if (!helper_ || helper_->state() == QProcess::NotRunning) return;
  // `ip netns exec` execs the helper, so this is the helper's own pid.
  ::kill(pid_t(helper_->processId()), signal);
  if (signal == SIGKILL || signal == SIGTERM) helper_->waitForFinished(10000);
}

ToolResult NetnsFixture::inClient(const QStringList &command, int timeoutMs) const {
  return runTool("ip", QStringList{"netns", "exec", clientNs_} + command, timeoutMs);
}

ToolResult NetnsFixture::inPeer(const QStringList &command, int timeoutMs) const {
  return runTool("ip", QStringList{"netns", "exec", peerNs_} + command, timeoutMs);
}

QString NetnsFixture::clientNetworkState() const {
  return runTool("ip", {"-n", clientNs_, "-o", "link"}).output +
         runTool("ip", {"-n", clientNs_, "-o", "address"}).output +
         runTool("ip", {"-n", clientNs_, "route", "show", "table", "all"}).output;
}

int NetnsFixture::processesForClientIface() const {
  int count = 0;
  for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
    QFile cmdline("/proc/" + pid + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.value(0).endsWith("wireguard-go") && args.contains(clientIface_.toLatin1())) ++count;
  }
  return count;
}

void NetnsFixture::tearDown() {
  if (!made_) return;
  made_ = false;
  if (helper_ && helper_->state() != QProcess::NotRunning) {
    helper_->terminate();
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
  runTool("ip", {"netns", "delete", clientNs_});
  runTool("ip", {"netns", "delete", peerNs_});
}
