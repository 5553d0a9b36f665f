/*
 * Connects to a named local socket, writes one encoded request, then reads newline-terminated
 * replies until a final one arrives, handing each earlier update to `onUpdate`. A missing listener
 * or a connect that does not finish within kConnectTime yields nothing; an unreadable, over-long
 * or cut-off reply becomes a failed reply from broken().
 */
#include "remote/command_client.h"

#include <QCoroLocalSocket>
#include <QLocalSocket>
#include <chrono>

using namespace std::chrono_literals;

namespace {
constexpr auto kConnectTime = 2s;
// Each wait for data lasts at most this long, then the loop checks the socket again; the client
// sets no overall limit, so a command that keeps the socket open keeps the loop going.
constexpr auto kReadSlice = 1s;

CommandReply broken(const QString &why) {
  return CommandReply::failed(ExitCode::Failed, QStringLiteral("the running pellora ") + why);
}
}  // namespace

namespace CommandClient {

QCoro::Task<std::optional<CommandReply>> send(QString socketName, CommandRequest request,
                                              std::function<void(const CommandReply &)> onUpdate) {
  QLocalSocket socket;
  socket.connectToServer(socketName);
  // No socket file, or nobody behind it: the error is immediate.
  if (socket.state() == QLocalSocket::UnconnectedState) {
    co_return std::nullopt;
  }
  if (!co_await qCoro(socket).waitForConnected(kConnectTime)) co_return std::nullopt;
  socket.write(request.encode());
  socket.flush();
  // Replies come as lines; a command such as connect --wait or status --watch takes long.
  while (true) {
    while (socket.canReadLine()) {
      // The limit passed is one past kMaxLineBytes, so a line just over the limit reaches decode,
      // which refuses it by its size.
      const QByteArray line = socket.readLine(CommandReply::kMaxLineBytes + 1);
      const std::optional<CommandReply> reply = CommandReply::decode(line);
      if (!reply) {
        co_return broken(QStringLiteral("sent an unreadable reply"));
      }
      if (reply->final) {
        co_return reply;
      }
      if (onUpdate) {
        onUpdate(*reply);
      }
    }
    // Only a partial line is left here, since every complete one was read above; more than a
    // line's limit buffered with no newline cannot become a valid reply.
    if (socket.bytesAvailable() > CommandReply::kMaxLineBytes) {
      co_return broken(QStringLiteral("sent a reply too long"));
    }
    // Checked only after the buffered lines are drained, so a final reply that arrived just before
    // the listener closed is still returned.
    if (socket.state() != QLocalSocket::ConnectedState) {
      co_return broken(QStringLiteral("closed before it answered"));
    }
    co_await qCoro(socket).waitForReadyRead(kReadSlice);
  }
}

}  // namespace CommandClient
