// The WireGuard cross-platform userspace API (UAPI) over a userspace device's socket:
// "set=1" with key=value lines, "get=1" answered with key=value lines, both ending in
// "errno=N" and an empty line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "tunnel_config.h"

using UapiPairs = QList<QPair<QByteArray, QByteArray>>;

// "/var/run/wireguard/<iface>.sock"
QString uapiSocketPath(const QString &iface);

// The set=1 body for `config` (replaces every peer); keys as hex, as the protocol wants.
// `fwmark` marks the device's own encrypted packets (0 clears the mark).
QByteArray uapiSetBody(const TunnelConfig &config, int fwmark = 0);

// Sends one request; the answer's pairs, or nullopt on any failure or errno != 0.
std::optional<UapiPairs> uapiRequest(const QString &iface, const QByteArray &request,
                                     int timeoutMs = 3000);

// The newest last_handshake_time_sec among the peers of a get=1 answer (0: none).
qint64 newestHandshake(const UapiPairs &answer);
