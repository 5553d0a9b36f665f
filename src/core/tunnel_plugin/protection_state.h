// The firewall state of leak protection as the helper reports it.
#pragma once

#include <QJsonValue>
#include <QList>

#include "controls/host_pins.h"

// off: no table; blocked: nothing but what recovery needs leaves; connected: only the tunnel.
enum class ProtectionState { off, blocked, connected };

// An answer that names no state reads as off: a helper without protection has no table.
ProtectionState decodeProtectionState(const QJsonValue &answer);

// What a block lets through, as the helper lists it (`[{"name","address","port"}]`),
// bounded; entries that are not a host name with an address and a port are left out, and so
// are plain addresses (nothing to pin).
QList<PinnedHost> decodeReachable(const QJsonValue &answer);
