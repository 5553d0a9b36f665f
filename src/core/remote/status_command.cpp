#include <chrono>

#include "connection/shown_flow.h"
#include "helpers/pref.h"
#include "remote/command_scope.h"
#include "remote/commands.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {
// How often --watch looks for a change; the flow's own signals come at most this late.
constexpr auto kWatchPeriod = 200ms;
}  // namespace

namespace Commands {

QJsonObject statusData(ConnectionStatus status) {
  const bool up = status == ConnectionStatus::Connected;
  const bool chosen = status != ConnectionStatus::Disconnected;
  return {
      {QStringLiteral("status"), connectionStatusText(status)},
      {QStringLiteral("country"), Pref::country()},
      {QStringLiteral("node"), chosen ? Pref::nodeid() : QString()},
      {QStringLiteral("price"), chosen ? Pref::nodeidprice() : QString()},
      {QStringLiteral("ip"), up ? Pref::serverIp() : Pref::localIp()},
      {QStringLiteral("region"), up ? Pref::serverRegion() : Pref::localRegion()},
      {QStringLiteral("balance"), Pref::balance()},
  };
}

QCoro::Task<CommandReply> status(CommandRequest request, CommandScope &scope) {
  // The box's sign-in flag is enough here: status sends no account request, so its run may
  // have left the key unread.
  if (!Pref::isLoggedIn()) {
    co_return CommandReply::failed(ExitCode::NotSignedIn,
                                   QStringLiteral("not signed in (pellora-cli login)"));
  }
  ConnectionFlow *shown = scope.inWindow() ? ShownFlow::instance()->flow() : nullptr;
  ConnectionStatus now = ConnectionStatus::Disconnected;
  std::optional<VpnStage> stage;
  if (shown) {
    now = shown->status();
  } else {
    stage = co_await CommandScope::tunnelStage();
    if (!stage) {
      co_return CommandReply::failed(ExitCode::HelperUnreachable,
                                     QStringLiteral("the tunnel helper does not answer"));
    }
    now = statusOfStage(*stage);
  }
  QJsonObject data = statusData(now);
  if (!request.flag("watch")) {
    co_return CommandReply::done(data);
  }

  // Watching: the flow follows the helper's stage events (one of our own is started for it).
  ConnectionFlow &flow = scope.flow();
  if (!scope.sharedFlow()) {
    if (stage && now != ConnectionStatus::Disconnected) {
      flow.applyStage(*stage);
    }
    flow.start();
  }
  CommandReply update = CommandReply::done(data);
  update.final = false;
  scope.sendUpdate(update);
  while (!scope.cancelled()) {
    co_await Delay::wait(kWatchPeriod);
    if (scope.cancelled()) {
      break;
    }
    QJsonObject next = statusData(scope.flow().status());
    if (next == data) {
      continue;
    }
    data = next;
    update.data = data;
    scope.sendUpdate(update);
  }
  co_return CommandReply::done(data);
}

}  // namespace Commands
