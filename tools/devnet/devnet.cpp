/*
 * Simulates the account API, the address lookup and the terms document, answering each request
 * from in-memory accounts, a node catalog and running services. handle logs the raw request, then
 * a scripted rule either replaces the answer outright or adds a delay to what answer produces.
 * answer normalises the path and serves lookup and terms without a key. Every /v1/ route requires
 * the Authorization header to be a known account key. A service is created by POST and answers not
 * ready for readyAfterPolls polls of /info. After that it gets a WireGuard configuration that is
 * kept until /stop: from the attached node network when its node is real, made up otherwise.
 */
#include "devnet.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "net/node_network.h"

namespace {

// Arrays and objects are serialised compactly; any other value goes through toObject and becomes
// an empty object.
Reply json(int status, const QJsonValue &value) {
  Reply r;
  r.status = status;
  r.contentType = "application/json; charset=utf-8";
  r.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  return r;
}

Reply error(int status, const QString &message) {
  return json(status, QJsonObject{{QStringLiteral("error"), message}});
}

// Accepts digits with an optional fraction and exponent, such as "125750000000000000000" or
// "1.5e3"; a leading sign is not allowed, so negative text fails.
bool isNumericText(const QString &text) {
  static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
  return number.match(text).hasMatch();
}

}  // namespace

QByteArray termsDocument() {
  return QByteArrayLiteral(
      "# Pellora Terms of Service\n"
      "\n"
      "These terms govern your use of the Pellora client and the paid VPN services it starts "
      "on the Corvane network. By accepting them you agree to the following.\n"
      "\n"
      "## 1. The service\n"
      "\n"
      "- VPN services are paid per gigabyte in **KORU** from your account balance.\n"
      "- Node operators set their own prices; the price shown before you connect applies.\n"
      "- A service runs until you disconnect or your balance is used up.\n"
      "\n"
      "## 2. Your account\n"
      "\n"
      "Keep your API key secret. Anyone holding it can start services paid from your balance. "
      "You can revoke a key at any time in the Atrium Portal.\n"
      "\n"
      "## 3. Acceptable use\n"
      "\n"
      "Do not use the network for anything unlawful where you or the node operator live. "
      "Operators may refuse traffic that harms their network.\n"
      "\n"
      "## 4. No warranty\n"
      "\n"
      "The service is provided *as is*. Nodes come and go; speeds and availability vary.\n");
}

// The catalog is built once from count, countries and seed. The demo balance is stored as given,
// without the numeric check putAccount applies.
Devnet::Devnet(DevnetOptions options)
    : options_(std::move(options)),
      catalog_(options_.nodeCount, options_.countries, options_.seed) {
  if (!options_.demoKey.isEmpty())
    accounts_.insert(options_.demoKey,
                     Account{depositAddressFor(options_.demoKey), options_.demoBalance});
}

// The address depends only on the key: SHA-256 of its UTF-8 bytes, then 38 characters, each chosen
// from the 32-character alphabet. Position i uses digest byte i mod 32, so position 33 reuses byte
// 1 with a different offset.
QString Devnet::depositAddressFor(const QString &key) const {
  static const char kBech32[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
  QString address = QStringLiteral("corv1");
  // The index is (byte + i) mod 32: a byte of 200 at position 0 picks alphabet index 200 % 32 = 8.
  for (int i = 0; i < 38; ++i) address += QLatin1Char(kBech32[uchar(digest[i % 32] + i) % 32]);
  return address;
}

bool Devnet::putAccount(const QJsonObject &account, QString *why) {
  const QString key = account.value(QLatin1String("key")).toString();
  // Only the length is checked. insert replaces an existing key, so putting the same key twice
  // overwrites its balance and address.
  if (key.size() != 64) {
    if (why) *why = QStringLiteral("an account needs a 64-character \"key\"");
    return false;
  }
  QJsonValue balance = account.value(QLatin1String("balance"));
  // A missing balance becomes the text "0". A JSON number stays a number, so the API answers with
  // the same JSON type it was given.
  if (balance.isUndefined()) balance = QStringLiteral("0");
  if (!balance.isDouble() && !(balance.isString() && isNumericText(balance.toString()))) {
    if (why) *why = QStringLiteral("\"balance\" must be a number or numeric text");
    return false;
  }
  const QString address = account.value(QLatin1String("deposit_address")).toString();
  accounts_.insert(key, Account{address.isEmpty() ? depositAddressFor(key) : address, balance});
  return true;
}

// Stops at the first bad entry; the accounts before it stay inserted.
bool Devnet::loadAccounts(const QJsonArray &accounts, QString *why) {
  for (const QJsonValue &a : accounts)
    if (!putAccount(a.toObject(), why)) return false;
  return true;
}

// Accounts are applied first, then rules, then the poll count. A rule failure leaves the accounts
// already loaded, and readyAfterPolls is taken as given, with no lower bound.
bool Devnet::applyScenario(const QJsonObject &scenario, QString *why) {
  if (scenario.contains(QLatin1String("accounts")) &&
      !loadAccounts(scenario.value(QLatin1String("accounts")).toArray(), why))
    return false;
  if (scenario.contains(QLatin1String("rules")) &&
      !rules_.set(scenario.value(QLatin1String("rules")).toArray(), why))
    return false;
  if (scenario.contains(QLatin1String("readyAfterPolls")))
    options_.readyAfterPolls = scenario.value(QLatin1String("readyAfterPolls")).toInt();
  return true;
}

// Target and headers are kept exactly as received. The body is stored both as UTF-8 text and as
// base64, so binary bodies can still be read back. seq keeps counting across clearLog and the size
// limit, so gaps show dropped entries.
void Devnet::record(const RawRequest &request, const QString &scheme) {
  QJsonArray headers;
  for (const auto &[name, value] : request.headers)
    headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
  log_.push_back(QJsonObject{
      {QStringLiteral("seq"), ++logSeq_},
      {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
      {QStringLiteral("scheme"), scheme},
      {QStringLiteral("method"), QString::fromLatin1(request.method)},
      {QStringLiteral("target"), QString::fromLatin1(request.target)},
      {QStringLiteral("path"), QString::fromLatin1(request.path())},
      {QStringLiteral("headers"), headers},
      {QStringLiteral("body"), QString::fromUtf8(request.body)},
      {QStringLiteral("bodyBase64"), QString::fromLatin1(request.body.toBase64())},
  });
  while (log_.size() > kLogLimit) log_.pop_front();
}

QJsonArray Devnet::log() const {
  QJsonArray out;
  for (const QJsonObject &entry : log_) out.append(entry);
  return out;
}

// Accounts and services come out in QHash iteration order, which is unsorted.
QJsonObject Devnet::state() const {
  QJsonArray accounts;
  for (auto it = accounts_.begin(); it != accounts_.end(); ++it)
    accounts.append(QJsonObject{{QStringLiteral("key"), it.key()},
                                {QStringLiteral("deposit_address"), it->depositAddress},
                                {QStringLiteral("balance"), it->balance}});
  QJsonArray services;
  for (auto it = services_.begin(); it != services_.end(); ++it)
    services.append(QJsonObject{{QStringLiteral("uuid"), it.key()},
                                {QStringLiteral("node_id"), it->node.nodeId},
                                {QStringLiteral("polls"), it->polls}});
  return QJsonObject{{QStringLiteral("accounts"), accounts},
                     {QStringLiteral("services"), services},
                     {QStringLiteral("rules"), rules_.list()},
                     {QStringLiteral("readyAfterPolls"), options_.readyAfterPolls}};
}

// Logging comes first, so requests answered by a rule are logged too. A rule with a reply returns
// it as stored, without copying the rule's delayMs onto it; a rule without a reply only sets the
// delay of the normal answer.
Reply Devnet::handle(const RawRequest &request, const QString &scheme, const QHostAddress &peer) {
  record(request, scheme);
  const auto rule = rules_.match(request.method, request.path());
  if (rule && rule->reply) return *rule->reply;
  Reply reply = answer(request, peer);
  if (rule) reply.delayMs = rule->delayMs;
  return reply;
}

Reply Devnet::answer(const RawRequest &request, const QHostAddress &peer) {
  // Routes accept any number of leading slashes; the log keeps what was sent.
  QString path = QString::fromLatin1(request.path());
  while (path.startsWith(QLatin1String("//"))) path.remove(0, 1);
  // Every other method counts as not GET; routes that need GET answer 405 to it.
  const bool get = request.method == "GET";

  // Lookup and terms need no API key.
  if (path == QLatin1String("/lookup") || path == QLatin1String("/lookup/")) {
    if (!get) return error(405, QStringLiteral("method not allowed"));
    return lookup(peer);
  }
  if (path == QLatin1String("/terms.md")) {
    if (!get) return error(405, QStringLiteral("method not allowed"));
    Reply r;
    r.contentType = "text/markdown; charset=utf-8";
    r.body = termsDocument();
    return r;
  }
  // Everything else must sit under /v1/.
  if (!path.startsWith(QLatin1String("/v1/"))) return error(404, QStringLiteral("not found"));

  // The header value is the raw key, with no scheme word. Stored keys come only from a non-empty
  // demo key or putAccount's 64-character keys, so a missing header always answers 401.
  const QString key = QString::fromUtf8(request.header("Authorization"));
  const auto account = accounts_.constFind(key);
  if (account == accounts_.cend()) return error(401, QStringLiteral("unknown API key"));

  if (path == QLatin1String("/v1/accounts")) {
    if (!get) return error(405, QStringLiteral("method not allowed"));
    return json(200, QJsonObject{{QStringLiteral("deposit_address"), account->depositAddress},
                                 {QStringLiteral("balance"), account->balance},
                                 {QStringLiteral("denom"), QStringLiteral("akoru")}});
  }
  if (path == QLatin1String("/v1/accounts/balance")) {
    if (!get) return error(405, QStringLiteral("method not allowed"));
    return json(200, QJsonObject{{QStringLiteral("balance"), account->balance},
                                 {QStringLiteral("denom"), QStringLiteral("akoru")}});
  }
  // The same path lists nodes on GET and starts a service on POST.
  if (path == QLatin1String("/v1/services/vpn")) {
    if (get) return json(200, catalog_.list());
    if (request.method == "POST") return startService(key, request.body);
    return error(405, QStringLiteral("method not allowed"));
  }
  // Matches /v1/services/<id>/info and /stop. The id may be empty or percent-encoded and is
  // decoded before lookup, and /stop is also a GET.
  static const QRegularExpression servicePath(QStringLiteral("^/v1/services/([^/]*)/(info|stop)$"));
  const auto m = servicePath.match(path);
  if (m.hasMatch()) {
    if (!get) return error(405, QStringLiteral("method not allowed"));
    return serviceCall(key, QUrl::fromPercentEncoding(m.captured(1).toLatin1()), m.captured(2));
  }
  return error(404, QStringLiteral("not found"));
}

Reply Devnet::lookup(const QHostAddress &peer) const {
  QString ip = options_.lookupIp;
  if (ip.isEmpty()) {
    bool v4 = false;
    const quint32 a = peer.toIPv4Address(&v4);
    ip = v4 ? QHostAddress(a).toString() : peer.toString();
  }
  QString country = options_.lookupCountry;
  QString city = options_.lookupCity;
  // Traffic a real node masquerades shows that node's address, so it is in the node's region.
  if (network_ && options_.lookupIp.isEmpty()) {
    // nodeOfAddress gives a 1-based node number, and k - 1 indexes the catalog. The bounds check
    // skips addresses that belong to no listed node; the timezone is a constant in every case.
    if (const int k = network_->plan().nodeOfAddress(ip); k > 0 && k <= catalog_.size()) {
      const auto node = catalog_.find(catalog_.nodeIdAt(k - 1));
      country = node->country;
      city = node->city;
    }
  }
  return json(200, QJsonObject{{QStringLiteral("ip"), ip},
                               {QStringLiteral("country"), country},
                               {QStringLiteral("city"), city},
                               {QStringLiteral("timezone"), QStringLiteral("Europe/Amsterdam")}});
}

// Only the first min(network nodes, catalog size) entries become real: entry i gets the address of
// node i + 1, and realNodes_ maps its id to that 1-based number. A repeat call clears the old
// mapping first.
void Devnet::attachNodeNetwork(NodeNetwork *network) {
  network_ = network;
  realNodes_.clear();
  const int count = qMin(network->plan().nodes, catalog_.size());
  for (int i = 0; i < count; ++i) {
    catalog_.setAddress(i, NetPlan::nodeAddress(i + 1));
    realNodes_.insert(catalog_.nodeIdAt(i), i + 1);
  }
}

// Each real peer is released after the grace delay and every service is forgotten; node keys and
// serviceSerial_ are kept.
void Devnet::resetServices() {
  for (const Service &service : std::as_const(services_)) releasePeer(service);
  services_.clear();
}

// Only services whose configuration came from a real node have a client key, so made-up
// configurations are skipped. The lambda captures the network, node number and key by value, so it
// still works after the service is erased.
void Devnet::releasePeer(const Service &service) {
  if (!network_ || service.clientPublicKey.isEmpty()) return;
  // A client may stop its service through its own tunnel: the answer goes out first.
  QTimer::singleShot(kPeerGraceMs, qApp,
                     [network = network_, k = realNodes_.value(service.node.nodeId),
                      key = service.clientPublicKey] { network->removePeer(k, key); });
}

// The body must be a JSON object whose node_id is an integral number: 5 passes, while 5.5 and "5"
// are refused. A body that fails to parse also answers 400.
Reply Devnet::startService(const QString &key, const QByteArray &body) {
  QJsonParseError parseError{};
  const QJsonObject o = QJsonDocument::fromJson(body, &parseError).object();
  const QJsonValue node = o.value(QLatin1String("node_id"));
  if (parseError.error != QJsonParseError::NoError || !node.isDouble() ||
      node.toDouble() != double(node.toInteger()))
    return error(400, QStringLiteral("\"node_id\" must be an integer"));
  if (o.value(QLatin1String("kind")) != QJsonValue(QStringLiteral("vpn")) ||
      o.value(QLatin1String("subkind")) != QJsonValue(QStringLiteral("wg")))
    return error(400, QStringLiteral("only kind \"vpn\", subkind \"wg\" is offered"));
  // The node id must be listed in the catalog. The new service starts with zero polls and no
  // configuration, and the balance is not touched.
  const auto info = catalog_.find(node.toInteger());
  if (!info) return error(404, QStringLiteral("node not found"));
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  services_.insert(id, Service{key, *info, 0, {}});
  return json(201, QJsonObject{{QStringLiteral("uuid"), id},
                               {QStringLiteral("node_id"), info->nodeId},
                               {QStringLiteral("kind"), QStringLiteral("vpn")},
                               {QStringLiteral("subkind"), QStringLiteral("wg")},
                               {QStringLiteral("status"), QStringLiteral("starting")}});
}

// A service started with another key answers 404, the same as an unknown id.
Reply Devnet::serviceCall(const QString &key, const QString &id, const QString &action) {
  const auto it = services_.find(id);
  if (it == services_.end() || it->key != key)
    return error(404, QStringLiteral("service not found"));
  if (action == QLatin1String("stop")) {
    releasePeer(*it);
    services_.erase(it);
    return json(200, QJsonObject{{QStringLiteral("uuid"), id},
                                 {QStringLiteral("status"), QStringLiteral("stopped")}});
  }
  // polls counts /info calls: with readyAfterPolls 2, polls 1 and 2 answer not ready and the third
  // is ready; with 0 the first poll is ready.
  if (++it->polls <= options_.readyAfterPolls)
    return json(200, QJsonObject{{QStringLiteral("uuid"), id},
                                 {QStringLiteral("is_ready"), false},
                                 {QStringLiteral("status"), QStringLiteral("starting")}});
  // The configuration is made on the first ready poll and repeated afterwards, so its keys stay
  // the same on every poll.
  if (it->config.isEmpty()) {
    // The node counts as real only when a network is attached and its id maps to a node number; 0
    // picks the made-up configuration.
    if (const int k = network_ ? realNodes_.value(it->node.nodeId) : 0) {
      it->config = realNodeConfig(*it, k);
      // The configuration stays empty on failure, so a later poll asks the node again.
      if (it->config.isEmpty()) return error(503, QStringLiteral("the node takes no more peers"));
    } else {
      it->config = wireGuardConfig(it->node, ++serviceSerial_);
    }
  }
  return json(200, QJsonObject{{QStringLiteral("uuid"), id},
                               {QStringLiteral("is_ready"), true},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("config"), it->config},
                               {QStringLiteral("ip"), it->node.ip},
                               {QStringLiteral("country"), it->node.country},
                               {QStringLiteral("city"), it->node.city}});
}

QString Devnet::wireGuardConfig(const NodeInfo &node, int serial) {
  if (!nodeKeys_.contains(node.nodeId)) nodeKeys_.insert(node.nodeId, makeWireGuardKeys());
  const WireGuardKeys client = makeWireGuardKeys();
  return QStringLiteral(
             "[Interface]\n"
             "PrivateKey = %1\n"
             "Address = 10.66.%2.%3/32\n"
             "DNS = 10.66.0.1\n"
             "MTU = 1420\n"
             "\n"
             "[Peer]\n"
             "PublicKey = %4\n"
             "AllowedIPs = 0.0.0.0/0, ::/0\n"
             "Endpoint = %5:51820\n"
             "PersistentKeepalive = 25\n")
      .arg(QString::fromLatin1(client.privateKey))
      .arg(serial / 250 % 250)
      .arg(2 + serial % 250)
      .arg(QString::fromLatin1(nodeKeys_.value(node.nodeId).publicKey), node.ip);
}

// Makes a client key pair and asks the network to add its public key as a peer of node k; the
// network returns the client address. The key is stored on the service only on success, so
// releasePeer removes exactly that peer. The port is filled by a separate arg call because the
// multi-argument arg takes only strings.
QString Devnet::realNodeConfig(Service &service, int k) {
  const WireGuardKeys client = makeWireGuardKeys();
  const auto address = network_->addPeer(k, client.publicKey);
  if (!address) return {};
  service.clientPublicKey = client.publicKey;
  return QStringLiteral(
             "[Interface]\n"
             "PrivateKey = %1\n"
             "Address = %2/32\n"
             "DNS = %3\n"
             "MTU = 1420\n"
             "\n"
             "[Peer]\n"
             "PublicKey = %4\n"
             "AllowedIPs = 0.0.0.0/0\n"
             "Endpoint = %5:%6\n"
             "PersistentKeepalive = 25\n")
      .arg(QString::fromLatin1(client.privateKey), *address, NetPlan::servicesAddress(),
           QString::fromLatin1(network_->publicKey(k)), NetPlan::nodeAddress(k))
      .arg(NetPlan::kWireGuardPort);
}
