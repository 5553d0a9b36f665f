/*
 * Runs the connect command. It checks sign-in, may turn a country, node id or --auto into one
 * node, syncs the flow with the tunnel helper, and returns at once when already connected to that
 * node. Otherwise it refreshes the balance, saves the choice and starts a press sequence without
 * awaiting it. Both sides share a PressWatch, polled every kPoll until the sequence ends, a
 * refusal arrives, kWaitLimit passes, the flow is destroyed or, for a window's flow without
 * --wait, the start is under way. The reply is built from the refusal, the flow's status or its
 * last failure.
 */
#include <QDeadlineTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <chrono>
#include <memory>

#include "controls/api_services.h"
#include "helpers/pref.h"
#include "models/node_choice.h"
#include "models/node_pick.h"
#include "remote/command_scope.h"
#include "remote/commands.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {

// The node watcher's pause between taking one node down and bringing the next one up.
constexpr auto kReconnectPause = 3s;
// How long --wait (or the window's start of a press) may take at most.
constexpr auto kWaitLimit = 5min;
constexpr auto kPoll = 50ms;

// One resolved choice; autoFlag records that the node came from --auto.
struct Choice {
  Country country;
  Node node;
  bool autoFlag = false;
};

// The node a request names, as the country list chooses it; an error reply otherwise. (No
// std::monostate in a task's result: QCoro takes it for "no result yet".)
QCoro::Task<std::variant<Choice, CommandReply>> choose(const CommandRequest &r) {
  const QString country = r.text("country");
  const QString node = r.text("node");
  const bool autoFlag = r.flag("auto");
  // Exactly one selector is allowed: "fr" with --auto counts 2 and is refused, and an empty
  // --country "" counts 0, giving "an empty choice".
  const int given = int(!country.isEmpty()) + int(!node.isEmpty()) + int(autoFlag);
  if (given == 0) {
    co_return CommandReply::failed(ExitCode::BadArguments, QStringLiteral("an empty choice"));
  }
  if (given > 1) {
    co_return CommandReply::failed(ExitCode::BadArguments,
                                   QStringLiteral("name one of COUNTRY, --node ID or --auto"));
  }
  // Uses the stored list and fetches only when nothing is stored.
  const QList<Country> countries = co_await CommandScope::countries(false);
  if (countries.isEmpty()) {
    co_return CommandReply::failed(ExitCode::NoNetwork, QStringLiteral("no node list"));
  }
  QRandomGenerator rng = QRandomGenerator::securelySeeded();
  if (autoFlag) {
    const auto pick = NodePick::pickAuto(countries, rng);
    if (!pick) {
      co_return CommandReply::failed(ExitCode::Failed, QStringLiteral("no node listed"));
    }
    // pickAuto reports the country as an index into `countries`.
    co_return Choice{countries[pick->country], pick->node, true};
  }
  if (!country.isEmpty()) {
    const std::optional<Country> found = findCountry(countries, country);
    if (!found) {
      co_return CommandReply::failed(ExitCode::BadArguments,
                                     QStringLiteral("no country \"%1\" in the list").arg(country));
    }
    const std::optional<Node> picked = NodePick::pickNode(*found, rng);
    if (!picked) {
      co_return CommandReply::failed(ExitCode::Failed, QStringLiteral("no node listed"));
    }
    co_return Choice{*found, *picked, false};
  }
  // The node id is matched as exact text across all countries; the first match wins.
  for (const Country &c : countries) {
    for (const Node &n : c.nodes) {
      if (n.nodeIdText() == node) {
        co_return Choice{c, n, false};
      }
    }
  }
  co_return CommandReply::failed(ExitCode::BadArguments,
                                 QStringLiteral("no node %1 in the list").arg(node));
}

// What one press sequence saw: its refusal, and whether it has ended.
struct PressWatch {
  // Set from the flow's refused signal.
  std::optional<ConnectionFlow::Refusal> refusal;
  // Set when pressSequence finishes, even if the flow was destroyed on the way.
  bool done = false;
};

// The node watcher's steps: a flow that is not disconnected is taken down first.
QCoro::Task<> pressSequence(QPointer<ConnectionFlow> flow, std::shared_ptr<PressWatch> watch) {
  // The QPointer is checked before each step, because the flow can be destroyed while an earlier
  // step is awaited.
  if (flow && flow->status() != ConnectionStatus::Disconnected) {
    co_await flow->press();
    co_await Delay::wait(kReconnectPause);
  }
  if (flow) {
    co_await flow->press();
  }
  watch->done = true;
}

// Order of precedence: a refusal first, then any status other than disconnected, then the flow's
// last failure.
CommandReply outcome(ConnectionFlow &flow, const PressWatch &watch) {
  if (watch.refusal) {
    switch (*watch.refusal) {
      case ConnectionFlow::Refusal::NoNodeChosen:
        return CommandReply::failed(
            ExitCode::BadArguments,
            QStringLiteral("no node chosen: name a country, --node ID or --auto"));
      case ConnectionFlow::Refusal::LowBalance:
        return CommandReply::failed(
            ExitCode::BalanceTooLow,
            QStringLiteral("the balance is too low (account shows the deposit address)"));
      case ConnectionFlow::Refusal::ProtectionRefused:
        return CommandReply::failed(
            ExitCode::HelperUnreachable,
            QStringLiteral("the tunnel helper could not turn on the leak protection"));
      case ConnectionFlow::Refusal::BalanceNotEnough:
        return CommandReply::failed(ExitCode::BalanceTooLow,
                                    QStringLiteral("the balance does not cover the node's price"));
    }
  }
  // Connecting counts as done too; that is the state a window's flow stops at when --wait is not
  // given.
  if (flow.status() != ConnectionStatus::Disconnected) {
    return CommandReply::done(Commands::statusData(flow.status()));
  }
  switch (flow.lastFailure()) {
    case ConnectionFlow::Failure::Network:
      return CommandReply::failed(ExitCode::NoNetwork,
                                  QStringLiteral("the account service did not answer"));
    case ConnectionFlow::Failure::Tunnel:
      return CommandReply::failed(ExitCode::HelperUnreachable,
                                  QStringLiteral("the tunnel helper did not bring the tunnel up"));
    case ConnectionFlow::Failure::Service:
      return CommandReply::failed(ExitCode::Failed,
                                  QStringLiteral("the node's service did not start"));
    case ConnectionFlow::Failure::None:
      break;
  }
  // Disconnected with no failure recorded.
  return CommandReply::failed(ExitCode::Failed, QStringLiteral("not connected"));
}

}  // namespace

namespace Commands {

QCoro::Task<CommandReply> connect(CommandRequest request, CommandScope &scope) {
  if (auto refusal = CommandScope::notSignedIn()) {
    co_return *refusal;
  }
  // With no selector, nothing is chosen here and the flow presses with what it already has; it may
  // then refuse with NoNodeChosen.
  std::optional<Choice> chosen;
  if (request.options.contains(QLatin1String("country")) ||
      request.options.contains(QLatin1String("node")) || request.flag("auto")) {
    auto picked = co_await choose(request);
    if (auto *error = std::get_if<CommandReply>(&picked)) {
      co_return *error;
    }
    chosen = std::get<Choice>(picked);
  }
  // Must come before scope.flow() is read below, as it settles which flow is used and applies the
  // helper's stage to an owned one.
  if (auto refusal = co_await scope.takeUpTunnelStage()) co_return *refusal;

  QPointer<ConnectionFlow> flow(&scope.flow());
  const Choice *choice = chosen ? &*chosen : nullptr;
  // Already connected and either no node was named or the named node is the stored one: answer
  // without pressing.
  if (flow->status() == ConnectionStatus::Connected &&
      (!choice || choice->node.nodeIdText() == Pref::nodeid())) {
    co_return CommandReply::done(statusData(flow->status()));
  }
  // The balance the checks read is the service's, not the one stored at the last refresh.
  ApiServices api;
  if (!co_await api.getBalance())
    co_return CommandReply::failed(ExitCode::NoNetwork,
                                   QStringLiteral("the account service did not answer"));
  // The await above may have outlived the window's flow.
  if (!flow) {
    co_return CommandReply::failed(ExitCode::Failed, QStringLiteral("the window closed"));
  }
  if (choice) {
    // Stored before the press sequence starts; with no selector the stored choice is left
    // untouched.
    NodeChoice::save(choice->country, choice->node, choice->autoFlag);
  }

  auto watch = std::make_shared<PressWatch>();
  // The context object removes the lambda when the flow is destroyed; the shared_ptr keeps the
  // watch alive for the lambda and the sequence after this command returns.
  const QMetaObject::Connection heard =
      QObject::connect(flow.data(), &ConnectionFlow::refused, flow.data(),
                       [watch](ConnectionFlow::Refusal why) { watch->refusal = why; });
  // Not awaited: it runs alongside the polling loop below and can go on after the reply is sent.
  pressSequence(flow, watch);
  // The window carries a start on by itself: without --wait, only until it is under way.
  const bool untilDone = !scope.sharedFlow() || request.flag("wait");
  QDeadlineTimer deadline(kWaitLimit, Qt::PreciseTimer);
  while (!watch->done && !watch->refusal && !deadline.hasExpired() && flow) {
    // Without --wait, the loop is left once the flow has left Disconnected and a press is still
    // running.
    if (!untilDone && flow->status() != ConnectionStatus::Disconnected && flow->pressRunning()) {
      break;
    }
    co_await Delay::wait(kPoll);
  }
  QObject::disconnect(heard);
  if (!flow) {
    co_return CommandReply::failed(ExitCode::Failed, QStringLiteral("the window closed"));
  }
  // Only when waiting to the end and neither an end nor a refusal came before the deadline.
  if (!watch->done && !watch->refusal && untilDone) {
    co_return CommandReply::failed(ExitCode::Failed, QStringLiteral("not connected in time"));
  }
  // After the early break, the status is not disconnected, so the reply is done with the current
  // status data.
  co_return outcome(*flow, *watch);
}

}  // namespace Commands
