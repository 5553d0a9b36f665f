// Signing out: the tunnel comes down and the paid service of this account is stopped while
// its key is still there to stop it with; only then are the account's preferences cleared.
#pragma once

#include <QCoroTask>
#include <chrono>

class TunnelPluginInterface;

// `plugin` nullptr: the program's tunnel plug-in. The stop requests get `limit` to go out.
QCoro::Task<> signOut(TunnelPluginInterface *plugin, std::chrono::milliseconds limit);
