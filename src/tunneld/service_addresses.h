// The account service's addresses that a blocked machine may still reach, from the text the
// client sends ("host:port,host:port", hosts as names or plain addresses). Names are looked
// up when protection is set, so a block keeps the addresses known when it began.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "firewall_ruleset.h"

using NamedService = QPair<QString, quint16>;

// Nullopt when any entry is malformed or there are more than a few.
std::optional<QList<NamedService>> parseServiceList(const QString &text);

// Every address of every entry (bounded); names that do not resolve are left out.
QList<ServiceAddress> resolveServices(const QList<NamedService> &services);
