// systemd-resolved's D-Bus interface (org.freedesktop.resolve1) for per-link resolvers:
// the tunnel's servers with the routing domain "~." take every query while it is up.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

namespace ResolvedClient {
// True when systemd-resolved answers on the system bus.
bool isRunning();
// Makes `servers` the resolvers of link `ifindex` for every name; returns an error text.
std::optional<QString> setLinkDns(int ifindex, const QList<QHostAddress> &servers);
// Drops everything set on link `ifindex`.
std::optional<QString> revertLink(int ifindex);
}  // namespace ResolvedClient
