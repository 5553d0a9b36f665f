#include "cli/cli_program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <exception>

#include "box_store/box_error.h"
#include "cli/cli_output.h"
#include "cli/key_input.h"
#include "connection/connection_flow.h"
#include "connection/pending_stops.h"
#include "helpers/pref.h"
#include "platform/instance_socket.h"
#include "remote/command_client.h"
#include "remote/command_scope.h"
#include "remote/commands.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace CliProgram {
namespace {

// A window that starts at the same moment may hold the box before it listens.
constexpr int kLockedRetries = 10;
constexpr auto kLockedPause = 200ms;
// Stop requests still on their way when the command is done; they are retried until answered.
constexpr auto kStopLimit = 30s;
constexpr auto kShutDownLimit = 8s;

int signalPipe[2] = {-1, -1};
constexpr int kInterruptedExit = 130;  // 128 + SIGINT, as shells report it
bool interrupted = false;

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

QCoro::Task<> shutDownAndQuit() {
  interrupted = true;
  co_await ConnectionFlow::shutDownAll(kShutDownLimit);
  if (Pref::isInitialized()) {
    co_await Pref::flush();
  }
  QCoreApplication::exit(kInterruptedExit);
}

}  // namespace

bool interruptedBySignal() { return interrupted; }

void handleSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    return;
  }
  auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
    notifier->setEnabled(false);
    shutDownAndQuit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

namespace {
QCoro::Task<int> runUnguarded(CliArguments::Run invocation) {
  if (invocation.needsKey) {
    const std::optional<QString> key = KeyInput::read();
    if (!key) {
      CliOutput::error(QStringLiteral("no API key on standard input"));
      co_return exitValue(ExitCode::BadArguments);
    }
    invocation.request.options.insert(QStringLiteral("key"), *key);
  }
  const QString command = invocation.request.command;
  const bool json = invocation.json;
  auto print = [command, json](const CommandReply &reply) {
    CliOutput::print(command, reply, json);
  };
  const QString socket = InstanceSocket::nameForUserBox();

  if (auto reply = co_await CommandClient::send(socket, invocation.request, print)) {
    print(*reply);
    co_return exitValue(reply->exit);
  }
  bool locked = false;
  // A plain status sends no account request: the credential store is not asked (the
  // slowest part of a start).
  const bool withoutKey = command == QLatin1String("status") && !invocation.request.flag("watch");
  try {
    if (withoutKey) {
      co_await Pref::initializeBoxWithoutKey();
    } else {
      co_await Pref::initializeBox();
    }
  } catch (const BoxLockedError &) {
    locked = true;
  } catch (const std::exception &e) {
    CliOutput::error(QStringLiteral("cannot open the preferences: ") + QString::fromUtf8(e.what()));
    co_return exitValue(ExitCode::Failed);
  }
  if (locked) {
    for (int attempt = 0; attempt < kLockedRetries; ++attempt) {
      co_await Delay::wait(kLockedPause);
      if (auto reply = co_await CommandClient::send(socket, invocation.request, print)) {
        print(*reply);
        co_return exitValue(reply->exit);
      }
    }
    CliOutput::error(
        QStringLiteral("another pellora-cli is using the preferences; try again when it ends"));
    co_return exitValue(ExitCode::Busy);
  }

  // Never destroyed: when the command is done its flow may still await an address lookup or
  // a state query, which must not resume into a destroyed flow; the process ends next.
  // Held by a static, so that a leak checker sees it kept on purpose.
  static CommandScope *scope = nullptr;
  scope = new CommandScope(false, print);
  const CommandReply reply = co_await Commands::run(invocation.request, *scope);
  // A paid service must not be left running because this process ended first.
  if (!co_await PendingStops::instance()->waitUntilDone(kStopLimit))
    CliOutput::error(QStringLiteral("a stop request is still unanswered"));
  co_await Pref::flush();
  print(reply);
  co_return exitValue(reply.exit);
}
}  // namespace

QCoro::Task<int> run(CliArguments::Run invocation) {
  try {
    co_return co_await runUnguarded(std::move(invocation));
  } catch (const std::exception &e) {
    CliOutput::error(QStringLiteral("internal error: ") + QString::fromUtf8(e.what()));
  }
  co_return exitValue(ExitCode::Failed);
}

}  // namespace CliProgram
