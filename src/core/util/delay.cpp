#include "util/delay.h"

#include <QCoroTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace {
std::atomic<double> g_speedup{1.0};
}

QCoro::Task<> Delay::wait(std::chrono::milliseconds d) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + scaled(d);
  // A timer may still wake a hair early (millisecond rounding): sleep again for the rest.
  // Each round sleeps at least 1 ms, so a few rounds always reach the deadline.
  for (int round = 0; round < 8; ++round) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (round > 0 && left.count() <= 0) co_return;
    QTimer timer;
    makePrecise(timer);
    timer.setSingleShot(true);
    timer.start(std::max(left, std::chrono::milliseconds(0)));
    co_await timer;
  }
}

void Delay::makePrecise(QTimer &timer) { timer.setTimerType(Qt::PreciseTimer); }

std::chrono::milliseconds Delay::scaled(std::chrono::milliseconds d) {
  const double factor = g_speedup.load();
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(d.count()) / factor));
}

void Delay::setSpeedup(double factor) { g_speedup.store(std::max(1.0, factor)); }

double Delay::speedup() { return g_speedup.load(); }
