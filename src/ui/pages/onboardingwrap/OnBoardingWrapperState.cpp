/*
 * Decides the first screen of a run. A single-shot timer routes by the stored preferences, while a
 * connectivity check runs alongside it. If the check reports offline, it stops the timer and
 * routes to the no-network screen. leaveFor lets only the first of these decisions replace the
 * screen.
 */
#include "pages/onboardingwrap/OnBoardingWrapperState.h"

#include <QPointer>
#include <chrono>

#include "helpers/pref.h"
#include "pages/common/ConnectivityCheck.h"
#include "util/delay.h"

OnBoardingWrapperState::OnBoardingWrapperState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {
  routingTimer_.setSingleShot(true);
  Delay::makePrecise(routingTimer_);
  connect(&routingTimer_, &QTimer::timeout, this, [this] { leaveFor(nextRoute()); });
}

void OnBoardingWrapperState::start() {
  // The timer runs before the check can answer, so a missing connection always cancels it.
  routingTimer_.start(Delay::scaled(std::chrono::milliseconds(kRoutingDelayMs)));
  initConnectivity();
}

QString OnBoardingWrapperState::nextRoute() {
  // Being signed in outranks having accepted the terms.
  if (Pref::isLoggedIn()) return QStringLiteral("/loading");
  if (Pref::agreeTerms()) return QStringLiteral("/login");
  return QStringLiteral("/onboarding");
}

QCoro::Task<> OnBoardingWrapperState::initConnectivity() {
  QPointer<OnBoardingWrapperState> self(this);
  const bool offline = co_await reportsOffline(context_.connectivity());
  // When online, or when this object has already been destroyed, the timed routing stays in
  // charge.
  if (!offline || !self) co_return;
  self->routingTimer_.stop();
  self->leaveFor(QStringLiteral("/network"));
}

void OnBoardingWrapperState::leaveFor(const QString &route) {
  if (left_) return;
  left_ = true;
  context_.replaceRoute(route);
}
