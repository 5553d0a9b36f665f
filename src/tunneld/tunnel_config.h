// The WireGuard configuration the helper accepts, read against a fixed schema. Anything
// outside it (hooks, SaveConfig, Table, FwMark, ListenPort, unknown keys) is refused.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

struct IpPrefix {
  QHostAddress address;
  int length = 0;

  // The prefix with the host bits cleared, e.g. 10.1.2.3/24 -> 10.1.2.0/24.
  IpPrefix network() const;
  QString toString() const;
  bool isDefaultRoute() const { return length == 0; }
};

struct PeerConfig {
  QByteArray publicKey;  // 32 raw bytes
  std::optional<QByteArray> presharedKey;
  QList<IpPrefix> allowedIps;
  std::optional<QString> endpoint;  // "a.b.c.d:port" or "[v6]:port", re-formatted by us
  std::optional<int> persistentKeepalive;
};

struct TunnelConfig {
  QByteArray privateKey;  // 32 raw bytes
  QList<IpPrefix> addresses;
  QList<QHostAddress> dns;
  std::optional<int> mtu;
  QList<PeerConfig> peers;
};

// Far above any real configuration, and low enough that the state file recording them stays
// far under the size the helper reads back: a resolver file takes at most 3 servers (MAXNS)
// and resolved a handful; a route list by country runs to a few thousand prefixes.
constexpr int kMaxDnsServers = 16;
constexpr int kMaxAddresses = 64;
constexpr int kMaxAllowedIps = 8192;  // over all peers

// Names the offending key or line; never repeats a value (it may be a secret).
struct ConfigError {
  QString message;
};

std::variant<TunnelConfig, ConfigError> parseTunnelConfig(const QString &text);
