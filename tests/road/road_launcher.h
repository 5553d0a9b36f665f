// The outer half of the road test: brings pellora-devnet's real-node network up under a name
// prefix of its own, runs this same program again inside the client namespace, and tears the
// network down whatever happened there (also when this process is killed: the devnet gets
// SIGTERM as its parent dies and tears down itself).
#pragma once

#include <QJsonObject>
#include <QString>

namespace road {

// Set for the inner run: the devnet's ready line (ports, CA file, network), as JSON.
inline constexpr char kNetworkVariable[] = "PELLORA_ROAD_NETWORK";

// The network the inner run was started in; empty in the outer run.
QJsonObject networkFromEnvironment();
// Why the road cannot be tried on this machine; empty when it can.
QString missingPrerequisite();
// Runs this program with `arguments` inside the client namespace of a fresh network; its
// exit code (1 when the network could not be built or not be removed again).
int runInsideFreshNetwork(const QStringList &arguments);

}  // namespace road
