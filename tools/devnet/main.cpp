// pellora-devnet: a local stand-in for the account API, the address lookup and the terms
// host, on loopback only. See README.md ("pellora-devnet") and --help.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <optional>

#include "admin_server.h"
#include "api_front.h"
#include "crypto.h"
#include "devnet.h"
#include "net/dns_responder.h"
#include "net/node_network.h"
#include "net/run_record.h"
#include "net/stop_signals.h"
#include "net/thread_namespace.h"

namespace {

// Known to the demo and to tests; it opens a simulated account and nothing else.
constexpr char kDemoKey[] = "7b1e5c9a3f0d4e8b2a6c1f7d9e3b5a0c4d8f2e6a1b7c3d9f5e0a4b8c2d6e1f3a";
// sizeof counts the terminating NUL, so 65 means the 64 characters putAccount and --demo-key
// require.
static_assert(sizeof kDemoKey == 65, "API keys have 64 characters");

// std::exit runs no destructors of locals, so a caller that has already built the network tears it
// down itself before calling this.
[[noreturn]] void die(const QString &message) {
  std::fprintf(stderr, "pellora-devnet: %s\n", qPrintable(message));
  std::exit(2);
}

// An unreadable file and invalid JSON both give nullopt, so callers report only that the input is
// not the expected JSON.
std::optional<QJsonDocument> readJsonFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return doc;
}

// "off" or a port number (0: any free port).
int portValue(const QCommandLineParser &p, const QString &name, bool allowOff) {
  const QString v = p.value(name);
  // "off" maps to -1 only where allowed; elsewhere it fails toInt and exits. For example, "18443"
  // gives 18443, while "70000" and "-1" exit.
  if (allowOff && v == QLatin1String("off")) return -1;
  bool ok = false;
  const int port = v.toInt(&ok);
  if (!ok || port < 0 || port > 65535) die(QStringLiteral("--%1: not a port: %2").arg(name, v));
  return port;
}

// The network built for --real-nodes and a later --teardown both use this directory, which is how
// a teardown finds what a killed run left.
const QString kRecordDirectory = QStringLiteral("/run/pellora-devnet");

// What building (or only removing) the real-node network needs; empty when all is there.
QString missingForRealNodes(bool building) {
  // Stops at the first problem, so only one missing piece is named. Removal needs only root and
  // ip; building also needs nft, sysctl, wg, wireguard-go and the TUN device.
  if (::geteuid() != 0) return QStringLiteral("it builds network namespaces and needs root");
  if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
    return QStringLiteral("ip is not installed");
  if (!building) return {};
  for (const char *tool : {"nft", "sysctl", "wg", "wireguard-go"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
      return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
  if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
    return QStringLiteral("/dev/net/tun is missing (wireguard-go needs it)");
  return {};
}

// The api, lookup and terms names all resolve to the services address, where every port listens in
// real-node mode.
DnsZone simulatedZone() {
  const QHostAddress services(NetPlan::servicesAddress());
  DnsZone zone{QStringLiteral("pellora.test"), {}};
  for (const char *host : {"api", "lookup", "terms"})
    zone.hosts.insert(QLatin1String(host) + QStringLiteral(".pellora.test"), services);
  return zone;
}

QJsonObject describeNetwork(const NetPlan &plan, const Devnet &devnet) {
  QJsonArray nodes;
  for (int k = 1; k <= plan.nodes; ++k) {
    // QHash::key gives the node id mapped to k, or 0 when no catalog entry maps to it.
    const qint64 nodeId = devnet.realNodes().key(k);
    nodes.append(QJsonObject{
        {QStringLiteral("node_id"), nodeId},
        {QStringLiteral("namespace"), plan.nodeNs(k)},
        {QStringLiteral("interface"), plan.nodeInterface(k)},
        {QStringLiteral("endpoint"),
         QStringLiteral("%1:%2").arg(NetPlan::nodeAddress(k)).arg(NetPlan::kWireGuardPort)},
        {QStringLiteral("address"), NetPlan::nodeAddress(k)}});
  }
  return QJsonObject{{QStringLiteral("prefix"), plan.prefix},
                     {QStringLiteral("internet"), plan.internetNs()},
                     {QStringLiteral("client"), plan.clientNs()},
                     {QStringLiteral("servicesAddress"), NetPlan::servicesAddress()},
                     {QStringLiteral("clientAddress"), NetPlan::clientAddress()},
                     {QStringLiteral("dns"), NetPlan::servicesAddress()},
                     {QStringLiteral("nodes"), nodes}};
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pellora-devnet"));

  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral(
      "Local stand-in for Pellora's outside services, on 127.0.0.1 only:\n"
      "  account API  GET //v1/accounts, //v1/accounts/balance, //v1/services/vpn,\n"
      "               POST //v1/services/vpn, GET //v1/services/{uuid}/info and /stop\n"
      "  lookup       GET /lookup/   terms  GET /terms.md\n"
      "The same routes answer on the HTTP and the HTTPS port. The admin port serves\n"
      "/health, /log (GET, DELETE), /rules (GET, PUT, POST, DELETE), /accounts (POST),\n"
      "/scenario (POST), /state (GET), /reset (POST).\n"
      "When listening it prints one line: \"pellora-devnet ready {json}\" with the ports."));
  p.addHelpOption();
  const QList<QCommandLineOption> options = {
      {QStringLiteral("port"), QStringLiteral("HTTP port (0: any free)."), QStringLiteral("n"),
       QStringLiteral("18480")},
      {QStringLiteral("https-port"), QStringLiteral("HTTPS port (0: any free, off: none)."),
       QStringLiteral("n"), QStringLiteral("18443")},
      {QStringLiteral("admin-port"), QStringLiteral("Admin port (0: any free)."),
       QStringLiteral("n"), QStringLiteral("18481")},
      {QStringLiteral("ca-file"),
       QStringLiteral("Write the CA certificate (PEM) of the HTTPS port here."),
       QStringLiteral("path")},
      {QStringLiteral("scenario"),
       QStringLiteral("JSON file: {\"rules\":[...], \"accounts\":[...], \"readyAfterPolls\":n}."),
       QStringLiteral("file")},
      {QStringLiteral("accounts"),
       QStringLiteral("JSON file: [{\"key\": 64 chars, \"balance\": number or text, "
                      "\"deposit_address\"?}]."),
       QStringLiteral("file")},
      {QStringLiteral("demo-key"), QStringLiteral("API key of the demo account."),
       QStringLiteral("key"), QString::fromLatin1(kDemoKey)},
      {QStringLiteral("demo-balance"),
       QStringLiteral("Demo balance in the smallest unit (10^18 per coin)."),
       QStringLiteral("units"), QStringLiteral("125750000000000000000")},
      {QStringLiteral("no-demo"), QStringLiteral("No demo account.")},
      {QStringLiteral("nodes"), QStringLiteral("Number of VPN nodes."), QStringLiteral("n"),
       QStringLiteral("40")},
      {QStringLiteral("countries"),
       QStringLiteral("Comma-separated ISO codes of node countries (default: all of %1).")
           .arg(NodeCatalog::knownCountries().join(QLatin1Char(','))),
       QStringLiteral("codes")},
      {QStringLiteral("seed"), QStringLiteral("Seed of the node list."), QStringLiteral("n"),
       QStringLiteral("7")},
      {QStringLiteral("ready-after"),
       QStringLiteral("A started service answers not ready to this many polls."),
       QStringLiteral("n"), QStringLiteral("2")},
      {QStringLiteral("lookup-ip"),
       QStringLiteral("Address the lookup answers (default: the caller's)."), QStringLiteral("ip")},
      {QStringLiteral("lookup-country"), QStringLiteral("Country the lookup answers."),
       QStringLiteral("name"), QStringLiteral("Netherlands")},
      {QStringLiteral("lookup-city"), QStringLiteral("City the lookup answers."),
       QStringLiteral("name"), QStringLiteral("Amsterdam")},
      {QStringLiteral("real-nodes"),
       QStringLiteral("Root only: build a network of namespaces with this many real WireGuard "
                      "nodes (the first nodes of the list); every port then listens in the "
                      "namespace <prefix>-internet at %1, the client runs in <prefix>-client.")
           .arg(NetPlan::servicesAddress()),
       QStringLiteral("n")},
      {QStringLiteral("net-prefix"),
       QStringLiteral("Name prefix of that network's namespaces (a-z, 0-9, at most 8)."),
       QStringLiteral("name"), QStringLiteral("pnet")},
      {QStringLiteral("teardown"),
       QStringLiteral("Root only: remove what a killed run with --net-prefix left, and exit.")},
  };
  p.addOptions(options);
  p.process(app);
  quitEventLoopOnStopSignals();

  NetPlan plan;
  plan.prefix = p.value(QStringLiteral("net-prefix"));
  // The prefix is checked even without --real-nodes or --teardown, so a bad value always ends the
  // run.
  if (!NetPlan::validPrefix(plan.prefix))
    die(QStringLiteral("--net-prefix: a-z then a-z or 0-9, at most 8 characters"));
  const bool realNodes = p.isSet(QStringLiteral("real-nodes"));
  // --teardown alone passes false, so it needs only root and ip, not the tools for building.
  if (realNodes || p.isSet(QStringLiteral("teardown"))) {
    if (const QString missing = missingForRealNodes(realNodes); !missing.isEmpty())
      die(QStringLiteral("cannot build the real-node network: ") + missing);
  }
  // Teardown prints each removed leftover and exits before any server starts.
  if (p.isSet(QStringLiteral("teardown"))) {
    for (const QString &line : RunRecord(plan, kRecordDirectory).removeLeftovers())
      std::printf("pellora-devnet: removed %s\n", qPrintable(line));
    return 0;
  }
  if (realNodes) {
    bool ok = false;
    plan.nodes = p.value(QStringLiteral("real-nodes")).toInt(&ok);
    // The count is checked only when --real-nodes is given; without it plan.nodes keeps its
    // default.
    if (!ok || plan.nodes < 1 || plan.nodes > NetPlan::kMaxNodes)
      die(QStringLiteral("--real-nodes: 1 to %1").arg(NetPlan::kMaxNodes));
  }

  // --no-demo leaves demoKey empty, which the Devnet constructor reads as no demo account. The
  // balance text is passed on without the numeric check that account files get.
  DevnetOptions o;
  if (!p.isSet(QStringLiteral("no-demo"))) {
    o.demoKey = p.value(QStringLiteral("demo-key"));
    if (o.demoKey.size() != 64) die(QStringLiteral("--demo-key must have 64 characters"));
    o.demoBalance = p.value(QStringLiteral("demo-balance"));
  }
  // Text that is not a number becomes 0, and the result is clamped to 0..5000. With --real-nodes
  // and no --nodes the list has exactly as many entries as real nodes, and a smaller explicit list
  // is refused, so every real node has a catalog entry.
  o.nodeCount = qBound(0, p.value(QStringLiteral("nodes")).toInt(), 5000);
  if (realNodes && !p.isSet(QStringLiteral("nodes"))) o.nodeCount = plan.nodes;
  if (realNodes && o.nodeCount < plan.nodes)
    die(QStringLiteral("--nodes must be at least --real-nodes"));
  if (p.isSet(QStringLiteral("countries")))
    o.countries = p.value(QStringLiteral("countries")).split(QLatin1Char(','), Qt::SkipEmptyParts);
  // Invalid --seed text becomes 0, and a negative --ready-after becomes 0.
  o.seed = p.value(QStringLiteral("seed")).toUInt();
  o.readyAfterPolls = qMax(0, p.value(QStringLiteral("ready-after")).toInt());
  o.lookupIp = p.value(QStringLiteral("lookup-ip"));
  o.lookupCountry = p.value(QStringLiteral("lookup-country"));
  o.lookupCity = p.value(QStringLiteral("lookup-city"));
  Devnet devnet(o);

  QString why;
  // Account files load before the scenario, so scenario accounts with the same key replace them.
  if (p.isSet(QStringLiteral("accounts"))) {
    const auto doc = readJsonFile(p.value(QStringLiteral("accounts")));
    if (!doc || !doc->isArray()) die(QStringLiteral("--accounts: not a JSON array"));
    if (!devnet.loadAccounts(doc->array(), &why)) die(QStringLiteral("--accounts: ") + why);
  }
  if (p.isSet(QStringLiteral("scenario"))) {
    const auto doc = readJsonFile(p.value(QStringLiteral("scenario")));
    if (!doc || !doc->isObject()) die(QStringLiteral("--scenario: not a JSON object"));
    if (!devnet.applyScenario(doc->object(), &why)) die(QStringLiteral("--scenario: ") + why);
  }

  // Real nodes: build the namespaces, then this thread moves into the internet namespace so
  // every listening socket is made there. Setting up from one process (instead of starting a
  // second copy inside the namespace) keeps one pid to signal and one place that tears down.
  std::unique_ptr<NodeNetwork> network;
  ThreadNamespace inInternet;
  QHostAddress listenAddress(QHostAddress::LocalHost);
  std::unique_ptr<DnsResponder> dns;
  if (realNodes) {
    network = std::make_unique<NodeNetwork>(plan, kRecordDirectory);
    // bringUp must succeed before attachNodeNetwork, which reads the plan's node count to map
    // catalog entries to real nodes.
    if (!network->bringUp(&why)) die(QStringLiteral("building the network: ") + why);
    devnet.attachNodeNetwork(network.get());
    // The namespace exists only after bringUp. Because die skips destructors, a failed enter tears
    // the network down explicitly first.
    if (!inInternet.enter(plan.internetNs(), &why)) {
      network->tearDown();
      die(why);
    }
    listenAddress = QHostAddress(QHostAddress::AnyIPv4);  // only this namespace's addresses
    dns = std::make_unique<DnsResponder>(simulatedZone());
    // The zone is answered on port 53 at the services address inside the internet namespace. A
    // failure here returns 1 directly.
    if (!dns->listen(QHostAddress(NetPlan::servicesAddress()), 53, &why)) {
      qWarning("pellora-devnet: %s", qPrintable(why));
      return 1;
    }
  }
  // Only the printed host; the sockets bind to listenAddress.
  const QString host = realNodes ? NetPlan::servicesAddress() : QStringLiteral("127.0.0.1");

  ApiFront front(&devnet);
  front.setListenAddress(listenAddress);
  // Port 0 lets the system choose, and the port actually bound is what gets printed; 0 back means
  // listening failed.
  const quint16 httpPort = front.listenHttp(quint16(portValue(p, QStringLiteral("port"), false)));
  if (!httpPort) return 1;

  quint16 httpsPort = 0;
  QString caFile;
  const int wantedHttps = portValue(p, QStringLiteral("https-port"), true);
  if (wantedHttps >= 0) {
    QStringList extraNames;
    // In real-node mode the certificate also names the services address and every zone host, so a
    // client in the client namespace can verify by address or by name.
    if (realNodes) {
      extraNames << QStringLiteral("IP:") + NetPlan::servicesAddress();
      for (const QString &name : simulatedZone().hosts.keys()) extraNames << "DNS:" + name;
    }
    const auto tls = makeTlsMaterial(&why, extraNames);
    if (!tls) {
      qWarning("pellora-devnet: making the TLS certificate: %s", qPrintable(why));
      return 1;
    }
    // Starts from Qt's default TLS settings and adds only the generated certificate, key and
    // verify mode.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(tls->certificate);
    config.setPrivateKey(tls->privateKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients have no certificates
    httpsPort = front.listenHttps(quint16(wantedHttps), config);
    if (!httpsPort) return 1;
    // The CA file is written only after the HTTPS port listens, and its parent directory is
    // created first; a write failure exits with 2.
    if (p.isSet(QStringLiteral("ca-file"))) {
      caFile = QFileInfo(p.value(QStringLiteral("ca-file"))).absoluteFilePath();
      QDir().mkpath(QFileInfo(caFile).absolutePath());
      QFile out(caFile);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(tls->caPem) < 0) {
        qWarning("pellora-devnet: cannot write --ca-file %s", qPrintable(caFile));
        return 2;
      }
    }
  }

  AdminServer admin(&devnet);
  const quint16 adminPort =
      admin.listen(quint16(portValue(p, QStringLiteral("admin-port"), false)), listenAddress);
  if (!adminPort) {
    qWarning("pellora-devnet: cannot listen on the admin port");
    return 2;
  }

  std::printf("pellora-devnet: account API http://%s:%u/", qPrintable(host), unsigned(httpPort));
  if (httpsPort) std::printf(" and https://%s:%u/", qPrintable(host), unsigned(httpsPort));
  std::printf("\npellora-devnet: admin http://%s:%u/  lookup /lookup/  terms /terms.md\n",
              qPrintable(host), unsigned(adminPort));
  if (!o.demoKey.isEmpty()) std::printf("pellora-devnet: demo API key %s\n", qPrintable(o.demoKey));
  // The ready line is the one machine-readable output: https is 0 when off, caFile is empty when
  // no file was written, and demoKey is empty with --no-demo.
  QJsonObject ready{{QStringLiteral("http"), httpPort},
                    {QStringLiteral("https"), httpsPort},
                    {QStringLiteral("admin"), adminPort},
                    {QStringLiteral("caFile"), caFile},
                    {QStringLiteral("demoKey"), o.demoKey}};
  // host and network appear only in real-node mode, where the ports are not on 127.0.0.1.
  if (network) {
    ready.insert(QStringLiteral("host"), host);
    ready.insert(QStringLiteral("network"), describeNetwork(plan, devnet));
    std::printf(
        "pellora-devnet: client namespace %s; run a command in it with\n"
        "  ip netns exec %s COMMAND\n",
        qPrintable(plan.clientNs()), qPrintable(plan.clientNs()));
  }
  std::printf("pellora-devnet ready %s\n",
              QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
  // stdout is fully buffered when piped, so the flush lets a parent process see the ready line
  // before the event loop starts.
  std::fflush(stdout);
  // A stop requested during setup skips the event loop, and the run goes straight to teardown with
  // code 0.
  const int code = stopRequested() ? 0 : app.exec();
  // The thread leaves the internet namespace before the network, including that namespace, is
  // removed.
  if (network) {
    inInternet.leave();
    network->tearDown();
  }
  return code;
}
