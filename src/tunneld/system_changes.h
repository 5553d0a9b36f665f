// The changes the helper makes to the system outside its WireGuard device's own
// configuration: the interface, routes, policy rules, a sysctl, and the resolvers. Each is
// written to the StateJournal before it is made, and undoAll() takes back every change
// the journal holds, newest first, whether this run or a killed earlier one made it.
#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QSet>
#include <functional>
#include <optional>

#include "state_journal.h"
#include "tunnel_config.h"

enum class DnsMode { Auto, Resolved, File };

struct SystemOptions {
  QString ip = QStringLiteral("ip");
  QString resolvConf = QStringLiteral("/etc/resolv.conf");
  DnsMode dnsMode = DnsMode::Auto;
  // Apart from wg-quick's 51820 and other VPN clients' numbers: "plra" in ASCII.
  int table = 0x706c7261;       // routing table of a full tunnel
  quint32 fwmark = 0x706c7261;  // the mark of the device's own packets
  int rulePriority = 31820;     // the two policy rules take this and the next priority
  QString sysctlRoot = QStringLiteral("/proc/sys");
};

enum class RuleKind { SuppressMainDefault, UnmarkedToTunnelTable };

struct Route {
  IpPrefix prefix;
  std::optional<int> table;  // nullopt: main
};

class SystemChanges {
 public:
  SystemChanges(StateJournal *journal, SystemOptions options);

  // Stops a device process this run owns; called when its link change is undone.
  void setDeviceStopper(std::function<void(const QString &iface)> stopper);

  // Records the interface (and the mark its packets carry) before it is created;
  // returns the index to attach the device's pid to once it runs.
  std::optional<int> recordInterface(const QString &iface, std::optional<int> fwmark);
  bool recordDevicePid(int index, const QString &iface, std::optional<int> fwmark, qint64 pid);

  // Every route through `iface` in one journal entry and one `ip -batch`. A route that is
  // already there (the kernel's own for an address of the interface) is left out: it is not
  // ours to remove.
  std::optional<QString> addRoutes(const QString &iface, const QList<Route> &routes);
  std::optional<QString> addRule(int family, RuleKind kind);
  std::optional<QString> setSysctl(const QString &key, const QString &value);
  std::optional<QString> setResolvers(const QString &iface, const QList<QHostAddress> &servers);

  // Undoes every recorded change, newest first, and removes the journal.
  void undoAll();

  const SystemOptions &options() const { return options_; }

  // Runs `ip -batch -` on `commands` (one per line): it stops at the first failure, unless
  // `keepGoing`. Returns an error text.
  std::optional<QString> ipBatch(const QByteArray &commands, bool keepGoing = false);
  bool linkExists(const QString &iface);

 private:
  void undo(const QJsonObject &change);
  void undoInterface(const QJsonObject &change);
  void undoRoute(const QJsonObject &change);
  void undoRoutes(const QJsonObject &change);
  void undoRule(const QJsonObject &change);
  void undoSysctl(const QJsonObject &change);
  void undoResolvConf(const QJsonObject &change);
  void undoResolved(const QJsonObject &change);
  std::optional<QString> ip(const QStringList &arguments);
  QSet<QString> routesOn(const QString &iface, const QList<Route> &routes);
  static QStringList ruleSpec(RuleKind kind, int table, quint32 fwmark);

  StateJournal *journal_;
  SystemOptions options_;
  std::function<void(const QString &)> stopDevice_;
};

// Interface names as the kernel takes them, refusing anything `ip` could read as an option.
bool isValidInterfaceName(const QString &name);
