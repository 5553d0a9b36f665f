/*
 * Turns SIGINT and SIGTERM into a normal quit of the Qt event loop. The handler only sets a flag
 * and writes one byte into a socket pair. A notifier on the other end reads that byte inside the
 * event loop and calls quit, so teardown code after exec still runs.
 */
#include "stop_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

int wakeFds[2] = {-1, -1};
volatile sig_atomic_t stopped = 0;

// Touches only a sig_atomic_t and write(), which are safe inside a signal handler; any Qt call
// here would not be. The write result is ignored because the flag is set either way.
void onSignal(int) {
  stopped = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &byte, 1);
}

}  // namespace

void quitEventLoopOnStopSignals() {
  // A second call returns here, so the handlers and the notifier are installed once.
  if (wakeFds[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) return;
  auto *notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buffer[16];
    // Drains up to 16 pending bytes, so several signals that arrive together cause a single
    // wake-up.
    [[maybe_unused]] const ssize_t n = ::read(wakeFds[1], buffer, sizeof buffer);
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopped != 0; }
