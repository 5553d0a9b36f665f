/*
 * Builds the simulated network by running `ip`, `nft` and `wg` commands as root, and registers
 * each namespace, file and wireguard-go process with RunRecord before or just after it exists, so
 * a crashed run can be cleaned up. bringUp first clears leftovers, then builds the internet
 * namespace, the client and each node in turn. Each node gets a veth link to the internet, NAT,
 * and a wireguard-go daemon with a fresh key. addPeer and removePeer change a node's peers only
 * while the network is built. tearDown stops the daemons and removes everything on the record.
 */
#include "node_network.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "../crypto.h"
#include "command.h"

namespace {

const QString kIp = QStringLiteral("ip");

QString resolvConfPath(const NetPlan &plan) {
  // For prefix "pnet" this gives /etc/netns/pnet-client/resolv.conf.
  return QStringLiteral("/etc/netns/%1/resolv.conf").arg(plan.clientNs());
}

// Forwards and masquerades the node's tunnel clients into the internet.
QByteArray natRuleset(int k) {
  return QStringLiteral(
             "table ip pellora_node {\n"
             "  chain postrouting {\n"
             "    type nat hook postrouting priority srcnat; policy accept;\n"
             "    ip saddr %1 oifname \"eth0\" masquerade\n"
             "  }\n"
             "}\n")
      .arg(NetPlan::tunnelSubnet(k))
      .toUtf8();
}

}  // namespace

NodeNetwork::NodeNetwork(NetPlan plan, QString recordDirectory)
    : plan_(std::move(plan)), record_(plan_, std::move(recordDirectory)) {}

NodeNetwork::~NodeNetwork() { tearDown(); }

bool NodeNetwork::run(const QStringList &args, QString *why, const QByteArray &input) {
  const CommandResult r = runCommand(kIp, args, input);
  // why is written only on failure and only when given.
  if (!r.ok && why) *why = r.describe(kIp, args);
  return r.ok;
}

bool NodeNetwork::runIn(const QString &ns, const QStringList &args, QString *why,
                        const QByteArray &input) {
  // The command runs inside namespace ns as `ip netns exec ns ...`, so it goes through run and its
  // error reporting.
  return run(QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + args, why, input);
}

bool NodeNetwork::addNamespace(const QString &name, QString *why) {
  // The name is recorded before the namespace is created, so a crash in between still leaves it on
  // the record for removal.
  if (!record_.noteNamespace(name)) {
    *why = QStringLiteral("cannot write ") + record_.path();
    return false;
  }
  // Loopback must be up, or addresses placed on lo, such as the services address, do not answer.
  return run({QStringLiteral("netns"), QStringLiteral("add"), name}, why) &&
         run({QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("set"),
              QStringLiteral("lo"), QStringLiteral("up")},
             why);
}

bool NodeNetwork::bringUp(QString *why) {
  for (const QString &line : record_.removeLeftovers())
    qInfo("pellora-devnet: removed leftover %s", qPrintable(line));
  // Set before building so that a failure part-way, or the destructor, still tears down what was
  // made.
  built_ = true;
  bool ok = buildInternet(why) && buildClient(why);
  // Stops at the first node that fails; why then holds that node's message.
  for (int k = 1; ok && k <= plan_.nodes; ++k) ok = buildNode(k, why);
  if (!ok) tearDown();
  return ok;
}

bool NodeNetwork::buildInternet(QString *why) {
  const QString ns = plan_.internetNs();
  // The services address sits on loopback as /32, and forwarding lets this namespace route between
  // the client and the nodes.
  return addNamespace(ns, why) &&
         run({"-n", ns, "addr", "add", NetPlan::servicesAddress() + "/32", "dev", "lo"}, why) &&
         runIn(ns, {"sysctl", "-qw", "net.ipv4.ip_forward=1"}, why);
}

bool NodeNetwork::buildClient(QString *why) {
  const QString inet = plan_.internetNs();
  const QString ns = plan_.clientNs();
  // The veth pair keeps c0 in the internet namespace with the gateway address and moves its peer
  // into the client namespace as eth0.
  if (!addNamespace(ns, why) ||
      !run({"-n", inet, "link", "add", "c0", "type", "veth", "peer", "name", "eth0", "netns", ns},
           why) ||
      !run({"-n", inet, "addr", "add", NetPlan::clientGateway() + "/24", "dev", "c0"}, why) ||
      !run({"-n", inet, "link", "set", "c0", "up"}, why) ||
      !run({"-n", ns, "addr", "add", NetPlan::clientAddress() + "/24", "dev", "eth0"}, why) ||
      !run({"-n", ns, "link", "set", "eth0", "up"}, why) ||
      !run({"-n", ns, "route", "add", "default", "via", NetPlan::clientGateway()}, why))
    return false;

  // `ip netns exec` puts this file over /etc/resolv.conf for everything run in the client
  // namespace, so name lookups (and whatever changes resolv.conf there) stay inside it.
  const QString resolvConf = resolvConfPath(plan_);
  // The file is recorded before its folder is made; the record only removes files under this
  // client namespace's folder in /etc/netns.
  if (!record_.noteFile(resolvConf) || !QDir().mkpath(QFileInfo(resolvConf).absolutePath())) {
    *why = QStringLiteral("cannot prepare ") + resolvConf;
    return false;
  }
  QFile out(resolvConf);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write("nameserver " + NetPlan::servicesAddress().toUtf8() + "\n") < 0) {
    *why = QStringLiteral("cannot write ") + resolvConf;
    return false;
  }
  return true;
}

bool NodeNetwork::buildNode(int k, QString *why) {
  const QString inet = plan_.internetNs();
  const QString ns = plan_.nodeNs(k);
  // Node 3 gets veth "n3" on the internet side; each node's own end is named eth0 inside its own
  // namespace, so the names never clash.
  const QString veth = QStringLiteral("n%1").arg(k);
  // Forwarding and NAT are set up before WireGuard, and the ruleset is fed to nft on standard
  // input through "-".
  return addNamespace(ns, why) &&
         run({"-n", inet, "link", "add", veth, "type", "veth", "peer", "name", "eth0", "netns", ns},
             why) &&
         run({"-n", inet, "addr", "add", NetPlan::nodeGateway(k) + "/24", "dev", veth}, why) &&
         run({"-n", inet, "link", "set", veth, "up"}, why) &&
         run({"-n", ns, "addr", "add", NetPlan::nodeAddress(k) + "/24", "dev", "eth0"}, why) &&
         run({"-n", ns, "link", "set", "eth0", "up"}, why) &&
         run({"-n", ns, "route", "add", "default", "via", NetPlan::nodeGateway(k)}, why) &&
         runIn(ns, {"sysctl", "-qw", "net.ipv4.ip_forward=1"}, why) &&
         runIn(ns, {"nft", "-f", "-"}, why, natRuleset(k)) && startWireGuard(k, why);
}

bool NodeNetwork::startWireGuard(int k, QString *why) {
  const QString ns = plan_.nodeNs(k);
  const QString name = plan_.nodeInterface(k);
  // The process object is owned by wireGuard_ once started, which tearDown later stops.
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
  // Keeping wireguard-go in the foreground keeps it as the process QProcess started, so its pid
  // can be recorded and signalled.
  env.insert(QStringLiteral("WG_PROCESS_FOREGROUND"), QStringLiteral("1"));  // also: no banner
  process->setProcessEnvironment(env);
  // The daemon's output goes straight to this program's own stdout and stderr instead of being
  // buffered unread.
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // Ends with us even when we are killed; the next start cleans the rest.
  process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // `ip netns exec` replaces itself with wireguard-go: the pid is the daemon's.
  process->start(kIp, {"netns", "exec", ns, "wireguard-go", "-f", name});
  if (!process->waitForStarted(5000)) {
    *why = QStringLiteral("cannot start wireguard-go: ") + process->errorString();
    return false;
  }
  process->closeWriteChannel();
  const qint64 pid = process->processId();
  QProcess *raw = process.get();
  // Kept before the record is written, so tearDown still stops the daemon if writing the record
  // fails.
  wireGuard_.push_back(std::move(process));
  if (!record_.noteProcess(pid, name)) {
    *why = QStringLiteral("cannot write ") + record_.path();
    return false;
  }

  const QString socket = QStringLiteral("/run/wireguard/%1.sock").arg(name);
  QDeadlineTimer deadline(5000);
  // Polls every 20 ms for up to 5 s for the control socket, stopping early if the daemon exits;
  // `wg` cannot configure the interface before it exists.
  while (!QFileInfo::exists(socket) && raw->state() == QProcess::Running && !deadline.hasExpired())
    QThread::msleep(20);
  if (!QFileInfo::exists(socket)) {
    *why = QStringLiteral("wireguard-go did not open ") + socket;
    return false;
  }

  // Each start makes a new key pair; only the public key is kept, for publicKey().
  const WireGuardKeys keys = makeWireGuardKeys();
  nodePublicKeys_.insert(k, keys.publicKey);
  // The private key goes in through standard input (/dev/stdin), so it never appears on a command
  // line.
  return runIn(ns,
               {"wg", "set", name, "listen-port", QString::number(NetPlan::kWireGuardPort),
                "private-key", "/dev/stdin"},
               why, keys.privateKey + "\n") &&
         run({"-n", ns, "addr", "add", NetPlan::tunnelGateway(k) + "/24", "dev", name}, why) &&
         run({"-n", ns, "link", "set", name, "up"}, why);
}

void NodeNetwork::tearDown() {
  // built_ makes a second call, such as the destructor after an explicit tearDown, do nothing.
  if (!built_) return;
  built_ = false;
  // All daemons are signalled first and waited for afterwards, so they shut down together; each
  // gets 3 s before being killed.
  for (auto &process : wireGuard_) process->terminate();
  for (auto &process : wireGuard_) {
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(2000);
    }
  }
  wireGuard_.clear();
  peers_.clear();
  nodePublicKeys_.clear();
  // Removes the namespaces, leftover sockets and the resolv.conf file, and deletes the record
  // file.
  record_.removeLeftovers();
}

// Empty for a node that has no key, such as one outside 1..nodes.
QByteArray NodeNetwork::publicKey(int k) const { return nodePublicKeys_.value(k); }

std::optional<QString> NodeNetwork::addPeer(int k, const QByteArray &clientPublicKey) {
  // Also refused before bringUp or after tearDown.
  if (k < 1 || k > plan_.nodes || !built_) return std::nullopt;
  QHash<QByteArray, int> &peers = peers_[k];
  QSet<int> used;
  for (int host : peers) used.insert(host);
  // Picks the lowest free host number: with hosts 2 and 3 taken the next peer gets 4, and after 2
  // is removed the next one gets 2 again, for 253 peers at most per node.
  int host = NetPlan::kFirstClientHost;
  while (host <= NetPlan::kLastClientHost && used.contains(host)) ++host;
  if (host > NetPlan::kLastClientHost) return std::nullopt;
  const QString address = NetPlan::tunnelAddress(k, host);
  QString why;
  // Adding a key that is already a peer gives it the next free address; `wg set` replaces its
  // allowed IPs and the map entry below is overwritten.
  if (!runIn(plan_.nodeNs(k),
             {"wg", "set", plan_.nodeInterface(k), "peer", QString::fromLatin1(clientPublicKey),
              "allowed-ips", address + "/32"},
             &why)) {
    qWarning("pellora-devnet: %s", qPrintable(why));
    return std::nullopt;
  }
  // Recorded only after `wg` accepted the peer, so a failed call leaves the address free.
  peers.insert(clientPublicKey, host);
  return address;
}

void NodeNetwork::removePeer(int k, const QByteArray &clientPublicKey) {
  // An unknown node or key does nothing, and no command runs.
  if (!peers_.value(k).contains(clientPublicKey)) return;
  // The entry is dropped even if the `wg` call below fails, which frees its host number.
  peers_[k].remove(clientPublicKey);
  QString why;
  if (!runIn(plan_.nodeNs(k),
             {"wg", "set", plan_.nodeInterface(k), "peer", QString::fromLatin1(clientPublicKey),
              "remove"},
             &why))
    qWarning("pellora-devnet: %s", qPrintable(why));
}
