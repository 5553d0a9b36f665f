/*
 * Backs the no-network screen. start() fetches the package information in the background. retry()
 * restarts with it at once, or, before it has arrived, marks the restart pending so that package()
 * performs it on arrival.
 */
#include "pages/network/NetworkPageState.h"

#include <QPointer>

NetworkPageState::NetworkPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void NetworkPageState::start() { package(); }

QCoro::Task<> NetworkPageState::package() {
  // The page may be destroyed while the information is awaited; the guard ends the coroutine
  // instead of touching a dead object.
  QPointer<NetworkPageState> self(this);
  const PackageInfo info = co_await context_.packageInfo();
  if (!self) co_return;
  self->pkgInfo_ = info;
  if (self->restartPending_) self->context_.restartApp(info.appName);
}

void NetworkPageState::close() { context_.exitApp(0); }

void NetworkPageState::retry() {
  if (pkgInfo_) {
    context_.restartApp(pkgInfo_->appName);
    return;
  }
  if (restartPending_) return;
  restartPending_ = true;
  emit restartPendingChanged();
}
