/*
 * Maps VpnStage values to the helper's codes and display names through one table indexed by the
 * enum value. It also decodes polled answers and stream events, each with its own fallback for
 * unknown text.
 */
#include "tunnel_plugin/vpn_stage.h"

#include <array>

namespace {
struct StageName {
  VpnStage stage;
  const char *code;
  const char *name;
};

// Row i must hold the stage whose enum value is i, because entry() indexes by that value. A new
// stage needs a larger array and a row in its place.
constexpr std::array<StageName, 11> kStages{{
    {VpnStage::connected, "connected", "connected"},
    {VpnStage::connecting, "connecting", "connecting"},
    {VpnStage::disconnecting, "disconnecting", "disconnecting"},
    {VpnStage::disconnected, "disconnected", "disconnected"},
    {VpnStage::waitingConnection, "wait_connection", "waitingConnection"},
    {VpnStage::authenticating, "authenticating", "authenticating"},
    {VpnStage::reconnect, "reconnect", "reconnect"},
    {VpnStage::noConnection, "no_connection", "noConnection"},
    {VpnStage::preparing, "prepare", "preparing"},
    {VpnStage::denied, "denied", "denied"},
    {VpnStage::exiting, "exiting", "exiting"},
}};

// at() throws std::out_of_range for a value outside the table instead of reading past it.
const StageName &entry(VpnStage stage) { return kStages.at(static_cast<size_t>(stage)); }
}  // namespace

QString vpnStageCode(VpnStage stage) { return QString::fromLatin1(entry(stage).code); }

QString vpnStageText(VpnStage stage) {
  return QStringLiteral("VpnStage.") + QString::fromLatin1(entry(stage).name);
}

std::optional<VpnStage> vpnStageFromCode(const QString &code) {
  for (const auto &s : kStages) {
    if (code == QLatin1String(s.code)) return s.stage;
  }
  return std::nullopt;
}

VpnStage decodePolledStage(const QJsonValue &answer) {
  if (answer.isNull() || answer.isUndefined()) return VpnStage::disconnected;
  // The answer's text form: a non-text answer matches no code.
  const QString text = answer.isString() ? answer.toString() : QString();
  if (text.isEmpty()) return VpnStage::disconnected;
  return vpnStageFromCode(text).value_or(VpnStage::disconnected);
}

VpnStage decodeStageEvent(const QJsonValue &event) {
  if (!event.isString()) return VpnStage::noConnection;
  const QString text = event.toString();
  // "denied" is mapped before the table lookup, so a stream event never yields VpnStage::denied. A
  // polled answer of "denied" does.
  if (text == QLatin1String("denied")) return VpnStage::disconnected;
  return vpnStageFromCode(text).value_or(VpnStage::noConnection);
}
