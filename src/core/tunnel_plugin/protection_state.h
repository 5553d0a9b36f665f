// The firewall state of leak protection as the helper reports it.
#pragma once

#include <QJsonValue>

// off: no table; blocked: nothing but what recovery needs leaves; connected: only the tunnel.
enum class ProtectionState { off, blocked, connected };

// An answer that names no state reads as off: a helper without protection has no table.
ProtectionState decodeProtectionState(const QJsonValue &answer);
