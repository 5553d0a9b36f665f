#include "pages/logout/LogoutPageState.h"

#include "account/sign_out.h"

LogoutPageState::LogoutPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void LogoutPageState::cancel() {
  if (!signingOut_) context_.closeDialog();
}

void LogoutPageState::signOut() {
  if (signingOut_) return;
  signingOut_ = true;
  emit signingOutChanged();
  run();
}

QCoro::Task<> LogoutPageState::run() {
  // Kept here: the dialog may be gone once the sign-out is through.
  const ScreenContext context = context_;
  co_await ::signOut(plugin_, kStopLimit);
  // The screens beneath belonged to the old account: the login screen stands alone.
  context.startRoute(QStringLiteral("/login"));
}
