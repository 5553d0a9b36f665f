/*
 * Sends a request to its command handler by exact, case-sensitive comparison of the command name.
 * The request is moved into the handler, and the handler's reply comes back unchanged.
 */
#include "remote/command_scope.h"
#include "remote/commands.h"

namespace Commands {

QCoro::Task<CommandReply> run(CommandRequest request, CommandScope &scope) {
  const QString &c = request.command;
  if (c == QLatin1String("status")) {
    co_return co_await status(std::move(request), scope);
  }
  if (c == QLatin1String("connect")) {
    co_return co_await connect(std::move(request), scope);
  }
  if (c == QLatin1String("disconnect")) {
    co_return co_await disconnect(std::move(request), scope);
  }
  if (c == QLatin1String("countries")) {
    co_return co_await countries(std::move(request), scope);
  }
  if (c == QLatin1String("account")) {
    co_return co_await account(std::move(request), scope);
  }
  if (c == QLatin1String("login")) {
    co_return co_await login(std::move(request), scope);
  }
  if (c == QLatin1String("logout")) {
    co_return co_await logout(std::move(request), scope);
  }
  // Any other name, an empty one included, ends as BadArguments.
  co_return CommandReply::failed(ExitCode::BadArguments, QStringLiteral("unknown command"));
}

}  // namespace Commands
