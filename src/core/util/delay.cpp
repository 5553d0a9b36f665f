#include "util/delay.h"

#include <QCoroTimer>
#include <algorithm>
#include <atomic>

namespace {
std::atomic<double> g_speedup{1.0};
}

QCoro::Task<> Delay::wait(std::chrono::milliseconds d) { co_await QCoro::sleepFor(scaled(d)); }

std::chrono::milliseconds Delay::scaled(std::chrono::milliseconds d) {
  const double factor = g_speedup.load();
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(d.count()) / factor));
}

void Delay::setSpeedup(double factor) { g_speedup.store(std::max(1.0, factor)); }

double Delay::speedup() { return g_speedup.load(); }
