#include "connection/pending_stops.h"

#include <QCoroSignal>
#include <QDeadlineTimer>

PendingStops *PendingStops::instance() {
  static auto *stops = new PendingStops;  // lives for the run
  return stops;
}

void PendingStops::track(QCoro::Task<bool> stop) { run(std::move(stop)); }

QCoro::Task<> PendingStops::run(QCoro::Task<bool> stop) {
  ++count_;
  emit countChanged();
  try {
    co_await std::move(stop);
  } catch (...) {
    // A stop that failed is over all the same; nothing is left to wait for.
  }
  --count_;
  emit countChanged();
}

QCoro::Task<bool> PendingStops::waitUntilDone(std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit, Qt::PreciseTimer);
  while (count_ > 0 && !deadline.hasExpired()) {
    co_await qCoro(this, &PendingStops::countChanged,
                   std::chrono::milliseconds(deadline.remainingTime()));
  }
  co_return count_ == 0;
}
