#include <chrono>
#include <exception>

#include "account/sign_in.h"
#include "account/sign_out.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "remote/command_scope.h"
#include "remote/commands.h"

using namespace std::chrono_literals;

namespace {
// The logout confirmation's limit for the stop requests.
constexpr auto kStopLimit = 8s;

QJsonObject accountData() {
  return {{QStringLiteral("balance"), Pref::balance()},
          {QStringLiteral("depositAddress"), Pref::depAdr()}};
}

CommandReply windowHoldsAccount() {
  return CommandReply::failed(ExitCode::Failed,
                              QStringLiteral("the window is open: sign in and out there"));
}
}  // namespace

namespace Commands {

QCoro::Task<CommandReply> account(CommandRequest, CommandScope &) {
  if (auto refusal = CommandScope::notSignedIn()) {
    co_return *refusal;
  }
  ApiServices api;
  bool answered = false;
  try {
    answered = co_await api.getBalance();
    co_await api.initInfo();
  } catch (const std::exception &) {
    answered = false;
  }
  if (!answered) {
    co_return CommandReply::failed(ExitCode::NoNetwork,
                                   QStringLiteral("the account service did not answer"));
  }
  co_return CommandReply::done(accountData());
}

QCoro::Task<CommandReply> login(CommandRequest request, CommandScope &scope) {
  // The window's screens follow their own sign-in; a key slipped in beneath them would not.
  if (scope.inWindow()) {
    co_return windowHoldsAccount();
  }
  const QString key = request.text("key");
  if (key.isEmpty()) {
    co_return CommandReply::failed(ExitCode::BadArguments,
                                   QStringLiteral("no API key on standard input"));
  }
  // Another account's tunnel and paid service can only be stopped with its own key: sign it
  // out first, as the logout confirmation does.
  if (Pref::isLoggedIn() && !Pref::token().isEmpty() && Pref::token() != key) {
    co_await signOut(nullptr, kStopLimit);
  }
  ApiServices api;
  const SignInOutcome outcome = co_await signIn(api, key);
  switch (outcome.kind) {
    case SignInOutcome::Accepted:
      break;
    case SignInOutcome::Refused:
      co_return CommandReply::failed(ExitCode::KeyRefused,
                                     QStringLiteral("the account service refused the key"));
    case SignInOutcome::Failed:
    case SignInOutcome::TimedOut:
      Pref::isLoggedIn(false);
      co_return CommandReply::failed(ExitCode::NoNetwork,
                                     QStringLiteral("the account service did not answer"));
    case SignInOutcome::Other:
      Pref::isLoggedIn(false);
      co_return CommandReply::failed(
          ExitCode::Failed,
          QStringLiteral("the account service answered status %1").arg(outcome.status));
  }
  // What the loading screen fetches after a sign-in; a miss is fetched again when needed.
  try {
    co_await api.initServicesInfo();
    co_await api.getBalance();
  } catch (const std::exception &) {
  }
  co_return CommandReply::done(accountData());
}

QCoro::Task<CommandReply> logout(CommandRequest, CommandScope &scope) {
  if (scope.inWindow()) {
    co_return windowHoldsAccount();
  }
  if (!Pref::isLoggedIn()) {
    co_return CommandReply::failed(ExitCode::NotSignedIn, QStringLiteral("not signed in"));
  }
  co_await signOut(nullptr, kStopLimit);
  co_return CommandReply::done();
}

}  // namespace Commands
