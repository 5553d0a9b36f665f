// The firewall table of leak protection, built as one `nft -f` batch that replaces the whole
// table (or removes it). Pure text building from values that are checked here again: only
// plain addresses, ports, a mark and names of a fixed alphabet ever reach the batch.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

enum class FirewallMode { Off, Blocked, Connected };

struct HostPort {
  QHostAddress address;
  quint16 port = 0;
  bool operator==(const HostPort &) const = default;
};

// A service address with the name it was found under (the address itself for a literal
// entry). The name never reaches the batch; the client reaches the address by it.
struct ServiceAddress {
  QString name;
  HostPort at;
  bool operator==(const ServiceAddress &) const = default;
};

struct FirewallPolicy {
  FirewallMode mode = FirewallMode::Off;
  QString table = QStringLiteral("pellora");  // in the inet family
  // Connected: the tunnel interface, the mark of its own packets, the peers' endpoints (UDP)
  // and the resolvers that DNS may go to, through the tunnel only.
  QString iface;
  quint32 mark = 0;
  QList<HostPort> endpoints;
  QList<QHostAddress> dns;
  // Blocked: what the client needs to recover (TCP), at the addresses known when it began
  // (kept, unused, in the other modes).
  QList<ServiceAddress> services;
  bool allowLan = false;
};

// Names nft and the kernel take, refusing anything else.
bool isValidNftTableName(const QString &name);

// The batch for `policy` (Off: the table removed, also when it is not there); nullopt when a
// value does not pass the checks.
std::optional<QByteArray> nftBatch(const FirewallPolicy &policy);

QString firewallModeName(FirewallMode mode);
std::optional<FirewallMode> firewallModeFromName(const QString &name);
