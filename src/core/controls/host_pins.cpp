#include "controls/host_pins.h"

#include <QMutex>

namespace {
// The account service and the address lookup, several addresses each: room to spare.
constexpr qsizetype kMaxPins = 64;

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
