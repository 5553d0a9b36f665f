#include "controls/host_pins.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

namespace {
// The account service and the address lookup, several addresses each: room to spare.
constexpr qsizetype kMaxPins = 64;
constexpr qsizetype kMaxNameLength = 253;

QMutex &pinsLock() {
  static QMutex lock;
  return lock;
}

QList<PinnedHost> &pinList() {
  static QList<PinnedHost> pins;
  return pins;
}
}  // namespace

void HostPins::set(const QList<PinnedHost> &pins) {
  const QMutexLocker lock(&pinsLock());
  pinList() = pins.mid(0, kMaxPins);
}

std::optional<QHostAddress> HostPins::addressFor(const QString &name, quint16 port) {
  const QMutexLocker lock(&pinsLock());
  for (const PinnedHost &pin : std::as_const(pinList())) {
    if (pin.port == port && pin.name.compare(name, Qt::CaseInsensitive) == 0) return pin.address;
  }
  return std::nullopt;
}

QList<PinnedHost> HostPins::decode(const QJsonValue &answer) {
  static const QRegularExpression hostName(
      QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"));
  QList<PinnedHost> pins;
  const QJsonArray list = answer.toArray();
  for (const auto &value : list) {
    if (pins.size() == kMaxPins) break;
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
