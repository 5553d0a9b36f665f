#include "shell/CloseGuard.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QWindow>

#include "connection/connection_flow.h"
#include "helpers/pref.h"

CloseGuard *CloseGuard::instance() {
  static auto *guard = new CloseGuard;  // one for the whole run
  return guard;
}

CloseGuard *CloseGuard::create(QQmlEngine *, QJSEngine *) {
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

void CloseGuard::setHandler(QObject *owner, std::function<bool()> mayClose) {
  owner_ = owner;
  mayClose_ = std::move(mayClose);
}

bool CloseGuard::mayClose() {
  if (closing_ || !owner_ || !mayClose_) return true;
  return mayClose_();
}

void CloseGuard::windowClosing(QObject *window) {
  if (closing_) return;
  closing_ = true;
  if (auto *w = qobject_cast<QWindow *>(window)) w->hide();
  []() -> QCoro::Task<> {
    co_await ConnectionFlow::shutDownAll(kShutdownLimit);
    co_await Pref::flush();
    // Not quit(): Qt 6 first asks every window to close, and the window's own handler
    // refuses (it hands each close to this guard), so the program would run on, hidden.
    QCoreApplication::exit(0);
  }();
}
