/*
 * start() runs two coroutines. One is a connectivity check that leaves for "/network" when
 * offline; the other runs the start-up requests, which choose between home, login and network.
 * leaveFor() sets left_, so whichever coroutine navigates first wins and isShown() makes the other
 * do nothing. Each coroutine holds a QPointer and checks it after its waits.
 */
#include "pages/loading/LoadPageState.h"

#include <QPointer>
#include <QTimer>
#include <chrono>

#include "helpers/exception.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "pages/common/ConnectivityCheck.h"
#include "toasts/Toasts.h"
#include "util/delay.h"

using namespace std::chrono_literals;

LoadPageState::LoadPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void LoadPageState::start() {
  // The requests wait one turn, so the connectivity check started on the next line runs until its
  // own first wait before any request is made.
  QTimer::singleShot(0, this, [this] { initializeApp(); });
  initConnectivity();
}

QCoro::Task<> LoadPageState::initConnectivity() {
  QPointer<LoadPageState> self(this);
  const bool offline = co_await reportsOffline(context_.connectivity());
  if (offline && isShown(self)) self->leaveFor(QStringLiteral("/network"));
}

void LoadPageState::leaveFor(const QString &route) {
  left_ = true;
  context_.replaceRoute(route);
}

QCoro::Task<> LoadPageState::initializeApp() {
  QPointer<LoadPageState> self(this);
  // If the connectivity check has already left, no request is made and finished is not emitted.
  if (left_) co_return;
  // Kept here: the screen, and its members with it, may be gone after any wait.
  const ScreenContext context = context_;
  const QString signedOut = L10n::catalogue().signedOut();
  auto replaceIfShown = [&self](const QString &route) {
    if (isShown(self)) self->leaveFor(route);
  };
  auto showError = [&context](const QString &message) {
    context.showDialog(
        QStringLiteral("ErrorPage"),
        {{QStringLiteral("type"), QStringLiteral("other")}, {QStringLiteral("message"), message}},
        {{QStringLiteral("backdrop"), QStringLiteral("blur")}});
  };
  if (Pref::apiKeyUnreadable()) {
    // Not a refused key: asking without it would be refused and sign the user out.
    showError(L10n::catalogue().keyStoreUnreadable());
    emit finished();
    co_return;
  }
  try {
    const bool servicesOk = co_await context.newApi()->initServicesInfo();
    bool infoOk = true;
    // The info request is made only when no deposit address is stored; otherwise it counts as a
    // success.
    if (Pref::depAdr().isEmpty()) infoOk = co_await context.newApi()->initInfo();
    const bool balanceOk = co_await context.newApi()->getBalance(true);
    bool refused = false;
    // Only a 401 from sign-in counts as refused; any other balance failure ends on "/network".
    if (!balanceOk) refused = co_await context.newApi()->initSignIn() == 401;
    if (refused) {
      // The preferences are cleared even if the screen is gone; only the toast needs the screen.
      Pref::clear();
      if (isShown(self)) Toasts::instance()->show(Toasts::Success, signedOut);
      co_await Delay::wait(0ms);
      replaceIfShown(QStringLiteral("/login"));
    } else {
      co_await Delay::wait(0ms);
      // For example, if services and balance succeed but the info request fails, the screen goes
      // to "/network".
      const bool allOk = servicesOk && infoOk && balanceOk;
      replaceIfShown(allOk ? QStringLiteral("/home") : QStringLiteral("/network"));
    }
  } catch (const TimeOutException &e) {
    // Only time-outs are caught here, and the screen then stays where it is.
    if (isShown(self)) showError(e.message());
  }
  // finished is emitted after both branches and after a time-out, but not when the screen object
  // is already gone.
  if (self) emit self->finished();
}
