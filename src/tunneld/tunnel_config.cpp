/*
 * Reads wg-quick style text into a TunnelConfig line by line: text after '#' is cut, a bracketed
 * header selects [Interface] or starts a new [Peer], and each key = value pair goes through apply,
 * which knows a fixed set of keys for each section. Values are checked strictly and lists are
 * capped as they are read. Endpoints are rebuilt from the parsed address, so only that form is
 * stored.
 */
#include "tunnel_config.h"

#include <QStringList>
#include <algorithm>

namespace {
constexpr int kKeyBytes = 32;

// Tabs are whitespace between a key and its value; every other control character or line
// separator is refused.
bool isControlCharacter(QChar c) {
  // U+2028 and U+2029 are separators rather than Other_Control, so they are named apart; CR, NUL
  // and ESC fall under Other_Control.
  return (c.category() == QChar::Other_Control && c != u'\t') ||
         c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

// 32 bytes encode to 43 characters plus one '=', so the length check refuses unpadded text;
// characters outside Latin-1 become '?' in toLatin1 and then fail decoding.
std::optional<QByteArray> parseKey(const QString &value) {
  const auto decoded =
      QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != kKeyBytes || value.size() != 44) return std::nullopt;
  return decoded.decoded;
}

bool isAddressCharacter(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
         c == u'.' || c == u':';
}

// Qt also takes short IPv4 forms ("10.1" is 10.0.0.1) and IPv6 scopes ("fe80::1%eth0", any
// text after the "%"); only a dotted quad or a plain IPv6 address is meant. Every value ends
// up in a command line, the state file or the resolver file, so nothing else may pass.
std::optional<QHostAddress> strictAddress(const QString &text) {
  if (!std::all_of(text.begin(), text.end(), isAddressCharacter)) return std::nullopt;
  QHostAddress address;
  if (!address.setAddress(text) || !address.scopeId().isEmpty()) return std::nullopt;
  if (address.protocol() == QAbstractSocket::IPv4Protocol && text.count(QLatin1Char('.')) != 3) {
    return std::nullopt;
  }
  return address;
}

// A bare address becomes a host prefix, e.g. fd00::2 -> fd00::2/128. parseSubnet refuses a length
// too long for the family, and the part before '/' is rechecked by strictAddress because
// parseSubnet takes Qt's short forms. The address keeps its host bits; network() clears them where
// wanted.
std::optional<IpPrefix> parsePrefix(const QString &value, bool hostDefault) {
  QString text = value.trimmed();
  if (!text.contains(QLatin1Char('/'))) {
    const auto address = strictAddress(text);
    if (!address || !hostDefault) return std::nullopt;
    text += address->protocol() == QAbstractSocket::IPv4Protocol ? "/32" : "/128";
  }
  const auto [subnet, length] = QHostAddress::parseSubnet(text);
  const auto address = strictAddress(text.section(QLatin1Char('/'), 0, 0));
  if (subnet.isNull() || length < 0 || !address) return std::nullopt;
  return IpPrefix{*address, length};
}

// Splits at the last colon, so an unbracketed "fd00::1:443" reads as host fd00::1 and is refused,
// while "[fd00::1]:443" passes; a bracketed IPv4 host is refused too. The returned text comes from
// QHostAddress::toString, so "[FD00:0::1]:443" is stored as "[fd00::1]:443".
std::optional<QString> parseEndpoint(const QString &value) {
  const int colon = value.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) return std::nullopt;
  QString host = value.left(colon);
  bool portOk = false;
  const int port = value.mid(colon + 1).toInt(&portOk);
  if (!portOk || port < 1 || port > 65535) return std::nullopt;
  const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
  if (bracketed) host = host.mid(1, host.size() - 2);
  const auto parsed = strictAddress(host);
  if (!parsed) return std::nullopt;
  const QHostAddress address = *parsed;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    if (!bracketed) return std::nullopt;
    return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
  }
  if (bracketed || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
  return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

std::optional<int> parseInt(const QString &value, int min, int max) {
  bool ok = false;
  const int n = value.toInt(&ok);
  if (!ok || n < min || n > max) return std::nullopt;
  return n;
}

QStringList listItems(const QString &value) {
  QStringList items;
  for (const QString &item : value.split(QLatin1Char(','))) {
    if (!item.trimmed().isEmpty()) items << item.trimmed();
  }
  return items;
}

ConfigError invalid(const QString &key) {
  return {QStringLiteral("%1 has an invalid value").arg(key)};
}

ConfigError tooMany(const QString &key, int limit) {
  return {QStringLiteral("%1 lists more than %2 entries").arg(key).arg(limit)};
}

enum class Section { None, Interface, Peer };

// Applies one "key = value" pair; returns an error for a refused key or a bad value.
std::optional<ConfigError> apply(Section section, const QString &key, const QString &value,
                                 TunnelConfig &config, int &allowedIpCount) {
  // Keys match case-insensitively, while error texts quote the key as written. A repeated key
  // overwrites single values and appends to lists, so two Address lines share one kMaxAddresses
  // cap, checked before each append.
  const QString k = key.toLower();
  if (section == Section::Interface) {
    if (k == "privatekey") {
      const auto v = parseKey(value);
      if (!v) return invalid(key);
      config.privateKey = *v;
    } else if (k == "address") {
      for (const QString &item : listItems(value)) {
        const auto v = parsePrefix(item, true);
        if (!v) return invalid(key);
        if (config.addresses.size() >= kMaxAddresses) return tooMany(key, kMaxAddresses);
        config.addresses << *v;
      }
    } else if (k == "dns") {
      for (const QString &item : listItems(value)) {
        const auto address = strictAddress(item);
        if (!address) return invalid(key);  // search domains are not taken
        if (config.dns.size() >= kMaxDnsServers) return tooMany(key, kMaxDnsServers);
        config.dns << *address;
      }
    } else if (k == "mtu") {
      const auto v = parseInt(value, 576, 65535);
      if (!v) return invalid(key);
      config.mtu = v;
    } else {
      return ConfigError{QStringLiteral("%1 is not allowed").arg(key)};
    }
    return std::nullopt;
  }
  PeerConfig &peer = config.peers.last();
  if (k == "publickey") {
    const auto v = parseKey(value);
    if (!v) return invalid(key);
    peer.publicKey = *v;
  } else if (k == "presharedkey") {
    const auto v = parseKey(value);
    if (!v) return invalid(key);
    peer.presharedKey = v;
  } else if (k == "allowedips") {
    for (const QString &item : listItems(value)) {
      const auto v = parsePrefix(item, true);
      if (!v) return invalid(key);
      if (++allowedIpCount > kMaxAllowedIps) return tooMany(key, kMaxAllowedIps);
      peer.allowedIps << v->network();
    }
  } else if (k == "endpoint") {
    const auto v = parseEndpoint(value);
    if (!v) return ConfigError{QStringLiteral("%1 must be an IP address and a port").arg(key)};
    peer.endpoint = v;
  } else if (k == "persistentkeepalive") {
    const auto v = value.compare("off", Qt::CaseInsensitive) == 0 ? 0 : parseInt(value, 0, 65535);
    if (!v) return invalid(key);
    peer.persistentKeepalive = v;
  } else {
    return ConfigError{QStringLiteral("%1 is not allowed").arg(key)};
  }
  return std::nullopt;
}
}  // namespace

// Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. For IPv6, byte i
// keeps length - 8i high bits, clamped to 0..8: at length 52, bytes 0-5 stay whole, byte 6 is
// masked with 0xf0 and the rest become 0.
IpPrefix IpPrefix::network() const {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 mask = length == 0 ? 0 : ~quint32(0) << (32 - length);
    return {QHostAddress(address.toIPv4Address() & mask), length};
  }
  Q_IPV6ADDR bytes = address.toIPv6Address();
  for (int i = 0; i < 16; ++i) {
    const int keep = std::clamp(length - i * 8, 0, 8);
    bytes[i] &= static_cast<quint8>(keep == 0 ? 0 : 0xff << (8 - keep));
  }
  return {QHostAddress(bytes), length};
}

QString IpPrefix::toString() const {
  return QStringLiteral("%1/%2").arg(address.toString()).arg(length);
}

std::variant<TunnelConfig, ConfigError> parseTunnelConfig(const QString &text) {
  TunnelConfig config;
  Section section = Section::None;
  bool sawInterface = false;
  int allowedIpCount = 0;  // over all peers: each one is a route
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    // Everything after the first '#' is dropped, so no value can hold a '#'; a '\r' left by CRLF
    // text sits at the line end and is removed by trimmed() before the control-character check.
    const QString line = lines[i].section(QLatin1Char('#'), 0, 0).trimmed();
    if (line.isEmpty()) continue;
    // A line break or escape inside a value could start a line of its own wherever it is
    // written out.
    if (std::any_of(line.begin(), line.end(), isControlCharacter)) {
      return ConfigError{QStringLiteral("line %1 holds a control character").arg(i + 1)};
    }
    if (line.startsWith(QLatin1Char('['))) {
      // A header missing its ']' gets an empty name and is refused as unknown; [Interface] may
      // appear once, and each [Peer] starts a new peer.
      const QString name =
          line.endsWith(QLatin1Char(']')) ? line.mid(1, line.size() - 2).trimmed() : QString();
      if (name.compare("Interface", Qt::CaseInsensitive) == 0) {
        if (sawInterface) return ConfigError{QStringLiteral("[Interface] appears twice")};
        sawInterface = true;
        section = Section::Interface;
      } else if (name.compare("Peer", Qt::CaseInsensitive) == 0) {
        config.peers.append(PeerConfig{});
        section = Section::Peer;
      } else {
        return ConfigError{QStringLiteral("line %1: unknown section").arg(i + 1)};
      }
      continue;
    }
    const int eq = line.indexOf(QLatin1Char('='));
    // Only the first '=' splits, so base64 padding stays in the value; a line starting with '='
    // has an empty key and is refused. The key is cut to 64 characters before any error text
    // quotes it.
    if (eq <= 0) return ConfigError{QStringLiteral("line %1 is not a key = value pair").arg(i + 1)};
    const QString key = line.left(eq).trimmed().left(64);
    if (section == Section::None) {
      return ConfigError{QStringLiteral("%1 stands outside any section").arg(key)};
    }
    if (auto error = apply(section, key, line.mid(eq + 1).trimmed(), config, allowedIpCount))
      return *error;
  }
  // Checked after the last line, so sections may come in any order; an empty [Peer] fails here for
  // its missing public key.
  if (config.privateKey.isEmpty()) return ConfigError{QStringLiteral("PrivateKey is missing")};
  if (config.peers.isEmpty()) return ConfigError{QStringLiteral("no [Peer] section")};
  for (const PeerConfig &peer : config.peers) {
    if (peer.publicKey.isEmpty()) return ConfigError{QStringLiteral("PublicKey is missing")};
  }
  return config;
}
