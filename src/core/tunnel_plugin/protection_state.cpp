#include "tunnel_plugin/protection_state.h"

ProtectionState decodeProtectionState(const QJsonValue &answer) {
  const QString text = answer.toString();
  if (text == QLatin1String("blocked")) return ProtectionState::blocked;
  if (text == QLatin1String("connected")) return ProtectionState::connected;
  return ProtectionState::off;
}
