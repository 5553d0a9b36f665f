// The one place every pause of the program goes through, so that tests can
// run the 2 s / 3 s / 7 s / 120 s timings compressed instead of waiting them out.
#pragma once

#include <QCoroTask>
#include <chrono>

class QTimer;

class Delay {
 public:
  // Completes after `d` divided by the current speed-up, never earlier; a zero pause
  // still lets the event loop turn once.
  static QCoro::Task<> wait(std::chrono::milliseconds d);

  // The duration a pause or period of `d` really takes now (for QTimer intervals).
  static std::chrono::milliseconds scaled(std::chrono::milliseconds d);
  // Makes `timer` precise: Qt's default coarse timers may fire up to 5 % early.
  static void makePrecise(QTimer &timer);

  // Tests only: divide every pause by `factor` (>= 1). 1 is real time.
  static void setSpeedup(double factor);
  static double speedup();
};
