// Ending the process on the user's request. Every queued preference write reaches the
// box file first, so nothing the program acknowledged is lost.
#pragma once

#include <QCoroTask>
#include <functional>

class AppExit {
 public:
  static QCoro::Task<> exitApp(int code);
  // Tests: observe the exit instead of ending the event loop. Empty restores the default.
  static void setHandler(std::function<void(int)> handler);
};
