/*
 * Turns the helper's JSON answers about leak protection into client types: a state text becomes a
 * ProtectionState, and a list of reachable service entries becomes PinnedHost values, each entry
 * checked before it is kept.
 */
#include "tunnel_plugin/protection_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
// The account service and the address lookup, several addresses each: room to spare.
constexpr qsizetype kMaxReachable = 64;
constexpr qsizetype kMaxNameLength = 253;
}  // namespace

ProtectionState decodeProtectionState(const QJsonValue &answer) {
  const QString text = answer.toString();
  if (text == QLatin1String("blocked")) return ProtectionState::blocked;
  if (text == QLatin1String("connected")) return ProtectionState::connected;
  return ProtectionState::off;
}

QList<PinnedHost> decodeReachable(const QJsonValue &answer) {
  static const QRegularExpression hostName(
      QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"));
  QList<PinnedHost> pins;
  const QJsonArray list = answer.toArray();
  for (const auto &value : list) {
    // The cap counts kept entries only, so skipped entries do not use up room and a long list of
    // bad entries is still read to its end.
    if (pins.size() == kMaxReachable) break;
    const QJsonObject entry = value.toObject();
    const QString name = entry.value(QLatin1String("name")).toString();
    const QHostAddress address(entry.value(QLatin1String("address")).toString());
    const int port = entry.value(QLatin1String("port")).toInt();
    if (name.size() > kMaxNameLength || !hostName.match(name).hasMatch()) continue;
    if (!QHostAddress(name).isNull() || address.isNull() || port < 1 || port > 65535) continue;
    pins.append({name, address, quint16(port)});
  }
  return pins;
}
