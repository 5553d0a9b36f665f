/*
 * Serves one request read from the instance socket. A peer of another user is aborted; otherwise
 * the line is decoded and run with a scope whose updates go to the socket, and the final reply is
 * sent before closing. The socket is watched through a QPointer because it can be destroyed while
 * the command is awaited; disconnection or destruction cancels the scope.
 */
#include "remote/command_session.h"

#include <QLocalSocket>
#include <QPointer>

#include "platform/instance_socket.h"
#include "remote/command_scope.h"
#include "remote/commands.h"

namespace {
// A reader that falls this far behind (a stalled status --watch) is dropped.
constexpr qint64 kMaxUnread = qint64{1024} * 1024;
}  // namespace

namespace CommandSession {

// A JSON request starts with '{'; any other first line is not a command.
bool isCommand(const QByteArray &line) { return line.startsWith('{'); }

QCoro::Task<> serve(QLocalSocket *socket, QByteArray line, bool inWindow) {
  QPointer<QLocalSocket> peer(socket);
  // Writes nothing to a peer that is gone or not connected, and aborts a peer with more than
  // kMaxUnread bytes still waiting to be written.
  auto send = [peer](const CommandReply &reply) {
    if (!peer || peer->state() != QLocalSocket::ConnectedState) {
      return;
    }
    if (peer->bytesToWrite() > kMaxUnread) {
      peer->abort();
      return;
    }
    peer->write(reply.encode());
    peer->flush();
  };
  // Checked before decoding, so another user's line is never parsed.
  if (!InstanceSocket::peerIsThisUser(*socket)) {
    socket->abort();
    socket->deleteLater();
    co_return;
  }
  const std::optional<CommandRequest> request = CommandRequest::decode(line);
  if (!request) {
    send(CommandReply::failed(ExitCode::BadArguments, QStringLiteral("unreadable request")));
  } else {
    CommandScope scope(inWindow, send);
    // Both lambdas hold `scope` by reference; they are disconnected once run returns, before
    // `scope` goes out of scope.
    const QMetaObject::Connection gone =
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [&scope] { scope.cancel(); });
    const QMetaObject::Connection destroyed =
        QObject::connect(socket, &QObject::destroyed, [&scope] { scope.cancel(); });
    const CommandReply reply = co_await Commands::run(*request, scope);
    QObject::disconnect(gone);
    QObject::disconnect(destroyed);
    send(reply);
  }
  // The socket may have been destroyed while the command ran.
  if (!peer) {
    co_return;
  }
  peer->disconnectFromServer();
  peer->deleteLater();
}

}  // namespace CommandSession
