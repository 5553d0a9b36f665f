/*
 * Holds the key field and runs at most one sign-in at a time, tracked by signingIn_. Each attempt
 * takes over the current API client and puts a fresh one in api_. A later attempt or setContext()
 * therefore never replaces the client that a running attempt is using.
 */
#include "pages/login/LoginFormState.h"

#include <QPointer>

#include "account/sign_in.h"
#include "build_settings.h"
#include "l10n/L10n.h"
#include "toasts/Toasts.h"

LoginFormState::LoginFormState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()), api_(context_.newApi()) {}

LoginFormState::~LoginFormState() = default;

void LoginFormState::setContext(ScreenContext context) {
  context_ = std::move(context);
  // The client is rebuilt from the new context, so the following requests go through it.
  api_ = context_.newApi();
}

void LoginFormState::setKey(const QString &key) {
  if (key_ == key) return;
  key_ = key;
  emit keyChanged();
}

void LoginFormState::setSigningIn(bool busy) {
  if (signingIn_ == busy) return;
  signingIn_ = busy;
  emit signingInChanged();
}

void LoginFormState::paste() {
  const QString text = context_.clipboardText();
  // An empty clipboard leaves the field as it is.
  if (!text.isEmpty()) setKey(text);
}

void LoginFormState::openVideoGuide() {
  if (!context_.openLink(QString::fromUtf8(BuildSettings::kVideoGuideUrl)))
    Toasts::instance()->show(Toasts::Error, L10n::catalogue().unableToOpenLink());
}

void LoginFormState::signIn() {
  // The key must be exactly 64 characters long; a 63-character key is ignored here.
  if (signingIn_ || signInDisabled()) return;
  attempt();
}

QCoro::Task<> LoginFormState::attempt() {
  QPointer<LoginFormState> self(this);
  setSigningIn(true);
  // The client outlives a sheet closed meanwhile: the attempt runs to its end regardless.
  std::shared_ptr<ApiServices> api(std::move(api_));
  api_ = context_.newApi();
  // The copy lets the route change use the context that was in force when the attempt began.
  const ScreenContext context = context_;
  const SignInOutcome outcome = co_await ::signIn(*api, key_);
  // If the form is gone, nothing is shown and attemptEnded is not emitted.
  if (!self) co_return;
  setSigningIn(false);
  const AppLocalizations &texts = L10n::catalogue();
  switch (outcome.kind) {
    case SignInOutcome::Accepted:
      context.replaceRoute(QStringLiteral("/onboardingwrap"));
      break;
    case SignInOutcome::Refused:
      Toasts::instance()->show(Toasts::Error, texts.loginFailed());
      // Clearing the key also disables Sign In, because both share keyChanged.
      setKey(QString());
      break;
    case SignInOutcome::Other:
      // Not a verdict on the key: it stays for another try.
      Toasts::instance()->show(Toasts::Error, texts.loginFailed());
      break;
    case SignInOutcome::TimedOut:
      Toasts::instance()->show(Toasts::Error, QStringLiteral("Request Timed Out"));
      break;
    case SignInOutcome::Failed:
      // A Failed outcome shows nothing here.
      break;
  }
  emit attemptEnded();
}
