#include <QPointer>
#include <chrono>

#include "connection/pending_stops.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "remote/command_scope.h"
#include "remote/commands.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {
// The stop request goes out 3 s after the tunnel is down and is retried until answered.
constexpr auto kStopLimit = 30s;
constexpr auto kTunnelLimit = 30s;
constexpr auto kPoll = 50ms;
}  // namespace

namespace Commands {

QCoro::Task<CommandReply> disconnect(CommandRequest request, CommandScope &scope) {
  if (auto refusal = co_await scope.takeUpTunnelStage()) co_return *refusal;
  QPointer<ConnectionFlow> flow(&scope.flow());
  const bool wait = !scope.sharedFlow() || request.flag("wait");
  switch (flow->status()) {
    case ConnectionStatus::Connecting:
      if (flow->pressRunning()) {
        flow->press();  // cancels the start under way, and stops its service
        break;
      }
      [[fallthrough]];
    case ConnectionStatus::Connected:
      if (wait) {
        co_await flow->disconnect();
      } else {
        flow->disconnect();
      }
      break;
    case ConnectionStatus::Disconnected:
      // Marked connected, yet no tunnel: a service may still run (and cost) without one.
      if (Pref::isConnected() && !Pref::uuid().isEmpty()) {
        Pref::isConnected(false);
        PendingStops::instance()->track(ApiServices().stopService());
      }
      break;
  }
  if (!wait) {
    co_return CommandReply::done(statusData(ConnectionStatus::Disconnected));
  }

  for (int i = 0; flow && flow->pressRunning() && i < kTunnelLimit / kPoll; ++i) {
    co_await Delay::wait(kPoll);
  }
  if (!co_await PendingStops::instance()->waitUntilDone(kStopLimit))
    co_return CommandReply::failed(ExitCode::NoNetwork,
                                   QStringLiteral("the service's stop request did not go through"));
  if (!scope.sharedFlow()) {
    // The machine's own address again, now that traffic leaves without the tunnel.
    ApiServices api;
    co_await api.fetchIpAddress();
  }
  co_return CommandReply::done(statusData(ConnectionStatus::Disconnected));
}

}  // namespace Commands
