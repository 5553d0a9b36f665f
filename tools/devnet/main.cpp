// pellora-devnet: a local stand-in for the account API, the address lookup and the terms
// host, on loopback only. See README.md ("pellora-devnet") and --help.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <cstdio>
#include <optional>

#include "admin_server.h"
#include "api_front.h"
#include "crypto.h"
#include "devnet.h"

namespace {

// Known to the demo and to tests; it opens a simulated account and nothing else.
constexpr char kDemoKey[] = "7b1e5c9a3f0d4e8b2a6c1f7d9e3b5a0c4d8f2e6a1b7c3d9f5e0a4b8c2d6e1f3a";
static_assert(sizeof kDemoKey == 65, "API keys have 64 characters");

[[noreturn]] void die(const QString &message) {
  std::fprintf(stderr, "pellora-devnet: %s\n", qPrintable(message));
  std::exit(2);
}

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
  if (allowOff && v == QLatin1String("off")) return -1;
  bool ok = false;
  const int port = v.toInt(&ok);
  if (!ok || port < 0 || port > 65535) die(QStringLiteral("--%1: not a port: %2").arg(name, v));
  return port;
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
  };
  p.addOptions(options);
  p.process(app);

  DevnetOptions o;
  if (!p.isSet(QStringLiteral("no-demo"))) {
    o.demoKey = p.value(QStringLiteral("demo-key"));
    if (o.demoKey.size() != 64) die(QStringLiteral("--demo-key must have 64 characters"));
    o.demoBalance = p.value(QStringLiteral("demo-balance"));
  }
  o.nodeCount = qBound(0, p.value(QStringLiteral("nodes")).toInt(), 5000);
  if (p.isSet(QStringLiteral("countries")))
    o.countries = p.value(QStringLiteral("countries")).split(QLatin1Char(','), Qt::SkipEmptyParts);
  o.seed = p.value(QStringLiteral("seed")).toUInt();
  o.readyAfterPolls = qMax(0, p.value(QStringLiteral("ready-after")).toInt());
  o.lookupIp = p.value(QStringLiteral("lookup-ip"));
  o.lookupCountry = p.value(QStringLiteral("lookup-country"));
  o.lookupCity = p.value(QStringLiteral("lookup-city"));
  Devnet devnet(o);

  QString why;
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

  ApiFront front(&devnet);
  const quint16 httpPort = front.listenHttp(quint16(portValue(p, QStringLiteral("port"), false)));
  if (!httpPort) return 1;

  quint16 httpsPort = 0;
  QString caFile;
  const int wantedHttps = portValue(p, QStringLiteral("https-port"), true);
  if (wantedHttps >= 0) {
    const auto tls = makeTlsMaterial(&why);
    if (!tls) die(QStringLiteral("making the TLS certificate: ") + why);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(tls->certificate);
    config.setPrivateKey(tls->privateKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients have no certificates
    httpsPort = front.listenHttps(quint16(wantedHttps), config);
    if (!httpsPort) return 1;
    if (p.isSet(QStringLiteral("ca-file"))) {
      caFile = QFileInfo(p.value(QStringLiteral("ca-file"))).absoluteFilePath();
      QDir().mkpath(QFileInfo(caFile).absolutePath());
      QFile out(caFile);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(tls->caPem) < 0)
        die(QStringLiteral("cannot write --ca-file ") + caFile);
    }
  }

  AdminServer admin(&devnet);
  const quint16 adminPort =
      admin.listen(quint16(portValue(p, QStringLiteral("admin-port"), false)));
  if (!adminPort) die(QStringLiteral("cannot listen on the admin port"));

  std::printf("pellora-devnet: account API http://127.0.0.1:%u/", unsigned(httpPort));
  if (httpsPort) std::printf(" and https://127.0.0.1:%u/", unsigned(httpsPort));
  std::printf("\npellora-devnet: admin http://127.0.0.1:%u/  lookup /lookup/  terms /terms.md\n",
              unsigned(adminPort));
  if (!o.demoKey.isEmpty()) std::printf("pellora-devnet: demo API key %s\n", qPrintable(o.demoKey));
  const QJsonObject ready{{QStringLiteral("http"), httpPort},
                          {QStringLiteral("https"), httpsPort},
                          {QStringLiteral("admin"), adminPort},
                          {QStringLiteral("caFile"), caFile},
                          {QStringLiteral("demoKey"), o.demoKey}};
  std::printf("pellora-devnet ready %s\n",
              QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  return app.exec();
}
