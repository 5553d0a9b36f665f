/*
 * Awaits the preference flush, then ends the program, or passes the exit code to a test handler
 * when one is set.
 */
#include "platform/app_exit.h"

#include <QCoreApplication>
#include <QDebug>

#include "helpers/pref.h"

namespace {
std::function<void(int)> &handler() {
  static std::function<void(int)> h;
  return h;
}
}  // namespace

QCoro::Task<> AppExit::exitApp(int code) {
  if (Pref::isInitialized()) {
    try {
      co_await Pref::flush();
    } catch (const std::exception &e) {
      // A failed flush is only logged; the exit goes ahead anyway.
      qWarning("Preferences not fully written before exit: %s", e.what());
    }
  }
  if (handler()) {
    handler()(code);
  } else {
    QCoreApplication::exit(code);
  }
}

void AppExit::setHandler(std::function<void(int)> h) { handler() = std::move(h); }
