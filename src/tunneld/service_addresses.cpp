/*
 * Parses the client's comma-separated host:port list into (host, port) pairs, then resolves each
 * host to addresses normalised so that equal addresses compare equal. A single bad entry rejects
 * the whole list; in resolution, a name that fails is only skipped.
 */
#include "service_addresses.h"

#include <QHostInfo>
#include <QRegularExpression>

namespace {
// The account API, the address lookup and the terms host, with room to spare.
constexpr int kMaxServices = 8;
constexpr int kMaxAddressesPerName = 8;
constexpr int kMaxNameLength = 253;
}  // namespace

std::optional<QList<NamedService>> parseServiceList(const QString &text) {
  // Either a bracketed IPv6 literal (group 1) or a name or IPv4 address that starts and ends with
  // a letter or digit (group 2), followed by a port of up to five digits (group 3).
  static const QRegularExpression entry(
      "^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?)):([0-9]{1,5})$");
  QList<NamedService> list;
  // An empty text is an empty list, not an error; a trailing comma leaves an empty part that fails
  // the pattern.
  if (text.isEmpty()) return list;
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() > kMaxServices) return std::nullopt;
  for (const QString &part : parts) {
    const auto match = entry.match(part);
    if (!match.hasMatch()) return std::nullopt;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    const uint port = match.captured(3).toUInt();
    // Five digits still allow 0 and 99999, so the port range is checked here.
    if (host.size() > kMaxNameLength || port == 0 || port > 65535) return std::nullopt;
    if (!match.captured(1).isEmpty() &&
        QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol) {
      return std::nullopt;
    }
    list.append({host, quint16(port)});
  }
  return list;
}

QList<ServiceAddress> resolveServices(const QList<NamedService> &services) {
  QList<ServiceAddress> found;
  for (const auto &[host, port] : services) {
    QList<QHostAddress> addresses;
    if (const QHostAddress literal(host); !literal.isNull()) {
      addresses = {literal};
    } else {
      // A blocking lookup on the calling thread; at most eight addresses per name are kept.
      const QHostInfo info = QHostInfo::fromName(host);
      if (info.error() != QHostInfo::NoError) {
        qWarning("service address not found: %s", qPrintable(host));
        continue;
      }
      addresses = info.addresses().mid(0, kMaxAddressesPerName);
    }
    for (QHostAddress address : addresses) {
      // Clearing the scope id makes fe80::1%eth0 and fe80::1 one entry.
      address.setScopeId({});
      // IPv4 in IPv6 form would fall in neither family's rule.
      bool isV4 = false;
      const quint32 v4 = address.toIPv4Address(&isV4);
      if (isV4) address = QHostAddress(v4);
      const ServiceAddress entry{host, {address, port}};
      // An entry that repeats the same name, address and port is kept only once.
      if (!found.contains(entry)) found.append(entry);
    }
  }
  return found;
}
