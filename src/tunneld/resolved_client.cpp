/*
 * Talks to systemd-resolved over the system D-Bus with blocking calls on its Manager object. It
 * sets a link's DNS servers, gives the link the routing-only domain "." and the default route, and
 * reverts the link. The two structs mirror the argument signatures of those calls and are
 * marshalled by the streaming operators. Those operators must be registered with Qt's D-Bus type
 * system before any call that sends them.
 */
#include "resolved_client.h"

#include <sys/socket.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace {
constexpr char kService[] = "org.freedesktop.resolve1";
constexpr char kPath[] = "/org/freedesktop/resolve1";
constexpr char kManager[] = "org.freedesktop.resolve1.Manager";
// Each call blocks the calling thread for at most five seconds.
constexpr int kCallTimeoutMs = 5000;

// One (family, address bytes) pair for SetLinkDNS: family is AF_INET or AF_INET6, and address
// holds 4 or 16 raw bytes in network order.
struct LinkDnsServer {
  qint32 family = 0;
  QByteArray address;
};
// One (domain, routing-only) pair for SetLinkDomains; routingOnly true marks a domain used only to
// route lookups, not as a search suffix.
struct LinkDomain {
  QString domain;
  bool routingOnly = false;
};
}  // namespace

Q_DECLARE_METATYPE(LinkDnsServer)
Q_DECLARE_METATYPE(LinkDomain)

namespace {
QDBusArgument &operator<<(QDBusArgument &arg, const LinkDnsServer &server) {
  arg.beginStructure();
  arg << server.family << server.address;
  arg.endStructure();
  return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, LinkDnsServer &server) {
  arg.beginStructure();
  arg >> server.family >> server.address;
  arg.endStructure();
  return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const LinkDomain &domain) {
  arg.beginStructure();
  arg << domain.domain << domain.routingOnly;
  arg.endStructure();
  return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, LinkDomain &domain) {
  arg.beginStructure();
  arg >> domain.domain >> domain.routingOnly;
  arg.endStructure();
  return arg;
}

void registerTypes() {
  // A function-local static is initialised once even when several threads call, so the types are
  // registered only once.
  static const bool done = [] {
    qDBusRegisterMetaType<LinkDnsServer>();
    qDBusRegisterMetaType<QList<LinkDnsServer>>();
    qDBusRegisterMetaType<LinkDomain>();
    qDBusRegisterMetaType<QList<LinkDomain>>();
    return true;
  }();
  Q_UNUSED(done);
}

// Sends one Manager method. Only an error reply gives a text; any other reply counts as success
// and its content is ignored.
std::optional<QString> call(const QString &method, const QVariantList &arguments) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return QStringLiteral("no system bus");
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
  message.setArguments(arguments);
  const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    return QStringLiteral("resolved %1: %2").arg(method, reply.errorMessage());
  }
  return std::nullopt;
}
}  // namespace

bool ResolvedClient::isRunning() {
  const QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  // An invalid reply from the blocking isServiceRegistered call reads as false.
  return bus.interface()->isServiceRegistered(kService).value();
}

std::optional<QString> ResolvedClient::setLinkDns(int ifindex, const QList<QHostAddress> &servers) {
  registerTypes();
  QList<LinkDnsServer> list;
  for (const QHostAddress &server : servers) {
    if (server.protocol() == QAbstractSocket::IPv4Protocol) {
      const quint32 v4 = server.toIPv4Address();
      const char bytes[4] = {char(v4 >> 24), char(v4 >> 16), char(v4 >> 8), char(v4)};
      list << LinkDnsServer{AF_INET, QByteArray(bytes, 4)};
    } else {
      const Q_IPV6ADDR v6 = server.toIPv6Address();
      list << LinkDnsServer{AF_INET6, QByteArray(reinterpret_cast<const char *>(v6.c), 16)};
    }
  }
  if (auto error = call("SetLinkDNS", {ifindex, QVariant::fromValue(list)})) return error;
  // Domain "." with routingOnly set is the "~." entry, which routes every name to this link's
  // servers.
  const QList<LinkDomain> domains{{QStringLiteral("."), true}};
  if (auto error = call("SetLinkDomains", {ifindex, QVariant::fromValue(domains)})) return error;
  // Older resolved versions lack it; "~." alone already routes every query here.
  if (auto error = call("SetLinkDefaultRoute", {ifindex, true})) qInfo("%s", qPrintable(*error));
  return std::nullopt;
}

std::optional<QString> ResolvedClient::revertLink(int ifindex) {
  return call("RevertLink", {ifindex});
}
