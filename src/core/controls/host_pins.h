// Addresses for host names that cannot be looked up now: while leak protection blocks, name
// lookups are closed and only the addresses the tunnel helper let through get out. The HTTP
// client sends a request for a pinned name and port to its address, keeping the name in the
// Host header and for the TLS certificate. Shared by every thread.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

struct PinnedHost {
  QString name;
  QHostAddress address;
  quint16 port = 0;
  bool operator==(const PinnedHost &) const = default;
};

namespace HostPins {
// Replaces every pin; an empty list lifts them.
void set(const QList<PinnedHost> &pins);
std::optional<QHostAddress> addressFor(const QString &name, quint16 port);
}  // namespace HostPins
