/*
 * Builds the text of one nft batch from a FirewallPolicy. valid() checks every value again first;
 * then loopback and link rules, the mode's own rules, optional LAN rules and closing rejects are
 * gathered into output and input lists, which chain() wraps as drop-policy chains of one inet
 * table. The batch starts by declaring and deleting the table, so the same text replaces it or,
 * for Off, only removes it.
 */
#include "firewall_ruleset.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
// Far above a real configuration; a longer list is refused rather than cut.
constexpr int kMaxListed = 64;

// The kernel's IFNAMSIZ less its terminating zero.
constexpr int kMaxInterfaceName = 15;

bool isV4(const QHostAddress &address) {
  return address.protocol() == QAbstractSocket::IPv4Protocol;
}

// Plain IPv4 or IPv6 (no scope): toString() then only holds digits, hex letters, '.' and ':'.
bool isPlain(const QHostAddress &address) {
  return !address.isNull() && address.scopeId().isEmpty() &&
         (isV4(address) || address.protocol() == QAbstractSocket::IPv6Protocol);
}

bool isValidInterface(const QString &name) {
  static const QRegularExpression allowed("^[A-Za-z0-9_.-]+$");
  // The leading '-' is refused although the pattern itself would allow it.
  return !name.isEmpty() && name.size() <= kMaxInterfaceName && !name.startsWith('-') &&
         allowed.match(name).hasMatch();
}

QString family(const QHostAddress &address) {
  return isV4(address) ? QStringLiteral("ip") : QStringLiteral("ip6");
}

QString set(const QStringList &items) {
  return items.size() == 1 ? items.first() : "{ " + items.join(", ") + " }";
}

const QStringList kLan4 = {"10.0.0.0/8",   "172.16.0.0/12",   "192.168.0.0/16", "169.254.0.0/16",
                           "224.0.0.0/24", "239.255.255.250", "255.255.255.255"};
const QStringList kLanPeers4 = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16"};
const QStringList kLan6 = {"fe80::/10", "fc00::/7", "ff02::/16"};
const QStringList kLanPeers6 = {"fe80::/10", "fc00::/7"};

// What a machine needs of its own link to keep its address: DHCP, DHCPv6 and neighbour
// discovery (with the listener reports its multicast groups depend on).
const QStringList kLinkOut = {
    "udp sport 68 udp dport 67 accept", "meta nfproto ipv6 udp sport 546 udp dport 547 accept",
    "icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert, "
    "mld-listener-report, mld2-listener-report } accept"};
const QStringList kLinkIn = {
    "udp sport 67 udp dport 68 accept", "meta nfproto ipv6 udp sport 547 udp dport 546 accept",
    "icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, nd-redirect, "
    "mld-listener-query } accept"};

QString quoted(const QString &name) { return '"' + name + '"'; }

struct Chains {
  QStringList out;
  QStringList in;
};

void addConnected(const FirewallPolicy &policy, Chains &chains) {
  const QString oif = "oifname " + quoted(policy.iface);
  // The mark is padded to eight hex digits, e.g. mark 255 gives meta mark 0x000000ff.
  const QString mark = QStringLiteral("meta mark 0x%1").arg(policy.mark, 8, 16, QChar('0'));
  // Outside the tunnel, an endpoint is reachable only by UDP carrying the tunnel's own mark.
  for (const HostPort &endpoint : policy.endpoints) {
    chains.out << QStringLiteral("%1 %2 daddr %3 udp dport %4 accept")
                      .arg(mark, family(endpoint.address), endpoint.address.toString())
                      .arg(endpoint.port);
  }
  QStringList dns4, dns6;
  for (const QHostAddress &server : policy.dns) (isV4(server) ? dns4 : dns6) << server.toString();
  const QString dnsPorts = QStringLiteral("meta l4proto { tcp, udp } th dport 53");
  // With no resolvers listed, DNS may go to any address through the interface; otherwise only to
  // the listed ones, split by family into ip and ip6 rules.
  if (policy.dns.isEmpty()) chains.out << oif + " " + dnsPorts + " accept";
  if (!dns4.isEmpty()) chains.out << oif + " ip daddr " + set(dns4) + " " + dnsPorts + " accept";
  if (!dns6.isEmpty()) chains.out << oif + " ip6 daddr " + set(dns6) + " " + dnsPorts + " accept";
  // Any other resolver, the LAN's included, is refused at once rather than left to time out.
  chains.out << "meta l4proto tcp th dport 53 reject with tcp reset"
             << "meta l4proto udp th dport 53 reject";
  // Placed after the port 53 rejects, so DNS to any other resolver stays refused even through the
  // tunnel interface.
  chains.out << oif + " accept";
  chains.in << "iifname " + quoted(policy.iface) + " accept";
}

void addServices(const FirewallPolicy &policy, Chains &chains) {
  QList<HostPort> done;  // one rule per address, whatever names it has
  for (const ServiceAddress &service : policy.services) {
    // Duplicates compare address and port together, so several names found at one address give a
    // single rule.
    if (done.contains(service.at)) continue;
    done << service.at;
    chains.out << QStringLiteral("%1 daddr %2 tcp dport %3 accept")
                      .arg(family(service.at.address), service.at.address.toString())
                      .arg(service.at.port);
  }
}

void addLan(Chains &chains) {
  // The outgoing lists hold more destinations than the incoming ones, which accept only the peer
  // ranges as sources.
  chains.out << "ip daddr " + set(kLan4) + " accept"
             << "ip6 daddr " + set(kLan6) + " accept";
  chains.in << "ip saddr " + set(kLanPeers4) + " accept"
            << "ip6 saddr " + set(kLanPeers6) + " accept";
}

QString chain(const QString &name, const QString &hook, const QStringList &rules) {
  QString text =
      QStringLiteral("  chain %1 {\n    type filter hook %2 priority filter; policy drop;\n")
          .arg(name, hook);
  for (const QString &rule : rules) text += "    " + rule + "\n";
  return text + "  }\n";
}

bool valid(const FirewallPolicy &policy) {
  // Any failing value fails the whole policy. Only Connected needs a usable interface name and a
  // non-zero mark, so a Blocked policy with an empty iface passes.
  if (!isValidNftTableName(policy.table)) return false;
  if (policy.endpoints.size() > kMaxListed || policy.dns.size() > kMaxListed ||
      policy.services.size() > kMaxListed) {
    return false;
  }
  QList<HostPort> targets = policy.endpoints;
  for (const ServiceAddress &service : policy.services) targets << service.at;
  for (const HostPort &hp : std::as_const(targets)) {
    if (!isPlain(hp.address) || hp.port == 0) return false;
  }
  for (const QHostAddress &server : policy.dns) {
    if (!isPlain(server)) return false;
  }
  if (policy.mode == FirewallMode::Connected) {
    return isValidInterface(policy.iface) && policy.mark != 0;
  }
  return true;
}
}  // namespace

bool isValidNftTableName(const QString &name) {
  static const QRegularExpression allowed("^[A-Za-z][A-Za-z0-9_]{0,31}$");
  return allowed.match(name).hasMatch();
}

std::optional<QByteArray> nftBatch(const FirewallPolicy &policy) {
  if (!valid(policy)) return std::nullopt;
  const QString table = "inet " + policy.table;
  // Declaring it first makes the delete succeed when it is not there; the whole file is one
  // transaction, so the old table is never half replaced.
  QString text = "table " + table + "\ndelete table " + table + "\n";
  if (policy.mode == FirewallMode::Off) return text.toLatin1();

  Chains chains;
  // Every table other than Off first accepts loopback both ways and established or related
  // incoming traffic, before the link rules.
  chains.out << "oifname \"lo\" accept";
  chains.in << "iifname \"lo\" accept"
            << "ct state established,related accept";
  chains.out << kLinkOut;
  chains.in << kLinkIn;
  if (policy.mode == FirewallMode::Connected) {
    addConnected(policy, chains);
  } else {
    addServices(policy, chains);
    // Resolvers are not among what a blocked machine may reach; say so at once.
    chains.out << "meta l4proto tcp th dport 53 reject with tcp reset"
               << "meta l4proto udp th dport 53 reject";
  }
  if (policy.allowLan) addLan(chains);
  // What is left is refused with a TCP reset or an ICMP admin-prohibited error, so connections
  // fail at once instead of waiting out the drop policy.
  chains.out << "meta l4proto tcp reject with tcp reset"
             << "reject with icmpx type admin-prohibited";
  text += "table " + table + " {\n" + chain("output", "output", chains.out) +
          chain("input", "input", chains.in) + "}\n";
  return text.toLatin1();
}

QString firewallModeName(FirewallMode mode) {
  switch (mode) {
    case FirewallMode::Blocked:
      return QStringLiteral("blocked");
    case FirewallMode::Connected:
      return QStringLiteral("connected");
    case FirewallMode::Off:
      break;
  }
  // Off, and any value outside the enum, give "off".
  return QStringLiteral("off");
}

std::optional<FirewallMode> firewallModeFromName(const QString &name) {
  // The match is exact and case-sensitive; any other name gives nullopt.
  for (const FirewallMode mode :
       {FirewallMode::Off, FirewallMode::Blocked, FirewallMode::Connected}) {
    if (firewallModeName(mode) == name) return mode;
  }
  return std::nullopt;
}
