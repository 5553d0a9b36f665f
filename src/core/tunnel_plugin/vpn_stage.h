// Tunnel stages as the helper names them, and the two ways the client decodes them.
#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <optional>

// The order is part of the contract: the index is the stage's position.
enum class VpnStage {
  connected,
  connecting,
  disconnecting,
  disconnected,
  waitingConnection,
  authenticating,
  reconnect,
  noConnection,
  preparing,
  denied,
  exiting,
};
Q_DECLARE_METATYPE(VpnStage)

// The text by which the helper names the stage, e.g. "wait_connection".
QString vpnStageCode(VpnStage stage);

// "VpnStage." followed by the stage's name, e.g. "VpnStage.waitingConnection".
QString vpnStageText(VpnStage stage);

// The first stage (in index order) whose code is exactly `code`.
std::optional<VpnStage> vpnStageFromCode(const QString &code);

// An answer of "stage": nothing or an unknown text reads as disconnected.
VpnStage decodePolledStage(const QJsonValue &answer);

// A stage event: "denied" folds onto disconnected; unknown or non-text is noConnection.
VpnStage decodeStageEvent(const QJsonValue &event);
