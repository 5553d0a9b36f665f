// The simulated outside services: the account API, the address lookup and the terms
// document, with scripted answers and a log of every request as it arrived.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <deque>

#include "crypto.h"
#include "node_catalog.h"
#include "raw_request.h"
#include "scripted_rules.h"

class NodeNetwork;

struct DevnetOptions {
  QString demoKey;
  QJsonValue demoBalance;  // smallest unit, a JSON number or numeric text
  int nodeCount = 40;
  QStringList countries;
  quint32 seed = 7;
  int readyAfterPolls = 2;  // "/info" answers not ready this many times
  QString lookupIp;         // empty: the caller's address
  QString lookupCountry = QStringLiteral("Netherlands");
  QString lookupCity = QStringLiteral("Amsterdam");
};

class Devnet {
 public:
  static constexpr int kLogLimit = 10000;
  static constexpr int kPeerGraceMs = 300;  // a stopped service's peer stays this long

  explicit Devnet(DevnetOptions options);

  // The answer to one request of the API, lookup or terms ports.
  Reply handle(const RawRequest &request, const QString &scheme, const QHostAddress &peer);

  // Accounts: {"key", "deposit_address"?, "balance"?}. False + why on bad input.
  bool putAccount(const QJsonObject &account, QString *error);
  bool loadAccounts(const QJsonArray &accounts, QString *error);
  // A scenario: {"rules": [...], "readyAfterPolls": n, "accounts": [...]}.
  bool applyScenario(const QJsonObject &scenario, QString *error);

  ScriptedRules &rules() { return rules_; }
  QJsonArray log() const;
  void clearLog() { log_.clear(); }
  QJsonObject state() const;
  void resetServices();
  const DevnetOptions &options() const { return options_; }

  // The first nodes of the list become the network's real WireGuard nodes: their services
  // hand out working configurations, and the lookup names their region to traffic they
  // masquerade. `network` must outlive this object.
  void attachNodeNetwork(NodeNetwork *network);
  // node id -> real node number (1-based) of the attached network.
  const QHash<qint64, int> &realNodes() const { return realNodes_; }

 private:
  struct Account {
    QString depositAddress;
    QJsonValue balance;
  };
  struct Service {
    QString key;
    NodeInfo node;
    int polls = 0;
    QString config;
    QByteArray clientPublicKey;  // a real node's peer, while the service runs
  };

  void record(const RawRequest &request, const QString &scheme);
  Reply answer(const RawRequest &request, const QHostAddress &peer);
  Reply serviceCall(const QString &key, const QString &id, const QString &action);
  Reply startService(const QString &key, const QByteArray &body);
  QString depositAddressFor(const QString &key) const;
  QString wireGuardConfig(const NodeInfo &node, int serial);
  // Empty when the node cannot take another peer.
  QString realNodeConfig(Service &service, int k);
  void releasePeer(const Service &service);
  Reply lookup(const QHostAddress &peer) const;

  DevnetOptions options_;
  NodeCatalog catalog_;
  QHash<QString, Account> accounts_;
  QHash<QString, Service> services_;
  QHash<qint64, WireGuardKeys> nodeKeys_;
  NodeNetwork *network_ = nullptr;
  QHash<qint64, int> realNodes_;
  int serviceSerial_ = 0;
  ScriptedRules rules_;
  std::deque<QJsonObject> log_;
  qint64 logSeq_ = 0;
};

// The terms document the simulator serves.
QByteArray termsDocument();
