// What the tests inside the road's client namespace share: the simulator's network as the
// launcher describes it, pellora-tunneld as the namespace's own helper, a plug-in channel
// with its stage stream open, and accounts and the request log of the simulator.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "controls/api_services.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"

class RoadFixture {
 public:
  static constexpr char kTable[] = "51820";  // the helper's table and firewall mark (set)
  static inline const QString kHomeIp = QStringLiteral("10.77.100.2");

  // False when not inside the road's client namespace.
  bool load();
  QJsonObject node(int k) const;
  QString nodeAddress(int k) const { return node(k).value("address").toString(); }
  QString nodeId(int k) const { return QString::number(node(k).value("node_id").toInteger()); }
  QString interfaceName() const { return interface_; }
  QString statePath() const { return dir_.filePath(QStringLiteral("tunneld.state")); }
  QString helperLog() const { return dir_.filePath(QStringLiteral("tunneld.log")); }
  QString folder(const QString &name) const { return dir_.filePath(name); }
  QProcess *helper() const { return helper_.get(); }
  TunnelPluginChannel *channel() const { return channel_.get(); }
  // The account client of the simulator's HTTPS services.
  ApiEndpoints endpoints() const;
  // The simulator's admin port as a "host:port" entry a blocked machine may be let reach.
  QString adminEntry() const;

  // Starts the helper and, once it answers, a fresh channel with its stage stream open.
  bool startHelper();
  // A fresh channel on the helper running now.
  bool makeChannel();
  // Ends the channel, then the helper (SIGTERM: it stops a tunnel it still has).
  void stopHelper();

  // A new account with `balance` (in the smallest unit).
  bool createAccount(const QString &key, const QString &balance);
  // Scripted answers of the simulator (its rule format), and none again.
  bool addRules(const QJsonArray &rules);
  void clearRules();
  // The simulator's request log, and its requests whose raw path matches `pattern`.
  QJsonArray log() const;
  int countRequests(const QString &method, const QString &pattern) const;

  static QString randomKey();

 private:
  QJsonObject admin(const QByteArray &method, const QString &path, const QByteArray &body) const;
  QJsonObject devnet_;
  QTemporaryDir dir_;
  QString interface_;
  std::unique_ptr<QProcess> helper_;
  std::unique_ptr<TunnelPluginChannel> channel_;
};
