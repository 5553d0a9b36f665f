/*
 * Sends the login screen's two actions through its ScreenContext: the portal settings link, with
 * an error toast when it cannot be opened, and the form sheet at kFormHeight.
 */
#include "pages/login/LoginPageState.h"

#include "build_settings.h"
#include "l10n/L10n.h"
#include "toasts/Toasts.h"

namespace {
// Share of the window's height given to the form sheet.
constexpr qreal kFormHeight = 0.6;
}

LoginPageState::LoginPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void LoginPageState::openPortal() {
  if (!context_.openLink(QString::fromUtf8(BuildSettings::kPortalSettingsUrl)))
    Toasts::instance()->show(Toasts::Error, L10n::catalogue().unableToOpenLink());
}

void LoginPageState::openForm() { context_.showSheet(QStringLiteral("LoginForm"), kFormHeight); }
