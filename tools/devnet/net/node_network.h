// The simulated network of real WireGuard nodes: an "internet" namespace for the services,
// one namespace per node running wireguard-go that forwards and masquerades into the internet,
// and a client namespace. Built on start, torn down on exit; a killed run's leftovers are
// removed by the next start of the same prefix. Needs root.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "net_plan.h"
#include "run_record.h"

class QProcess;

class NodeNetwork {
 public:
  NodeNetwork(NetPlan plan, QString recordDirectory);
  ~NodeNetwork();  // tears down

  const NetPlan &plan() const { return plan_; }
  // Removes leftovers of this prefix, then builds everything. False + why (half-built parts
  // are torn down again).
  bool bringUp(QString *why);
  void tearDown();

  // Node k (1-based): its WireGuard public key (base64).
  QByteArray publicKey(int k) const;
  // Lets `clientPublicKey` in on node k; its tunnel address (without prefix length), or
  // nothing when the node is full or the node refused.
  std::optional<QString> addPeer(int k, const QByteArray &clientPublicKey);
  void removePeer(int k, const QByteArray &clientPublicKey);

 private:
  bool run(const QStringList &args, QString *why, const QByteArray &input = {});
  bool runIn(const QString &ns, const QStringList &args, QString *why,
             const QByteArray &input = {});
  bool addNamespace(const QString &name, QString *why);
  bool buildInternet(QString *why);
  bool buildClient(QString *why);
  bool buildNode(int k, QString *why);
  bool startWireGuard(int k, QString *why);

  NetPlan plan_;
  RunRecord record_;
  bool built_ = false;
  std::vector<std::unique_ptr<QProcess>> wireGuard_;
  QHash<int, QByteArray> nodePublicKeys_;
  QHash<int, QHash<QByteArray, int>> peers_;  // node -> client public key -> host number
};
