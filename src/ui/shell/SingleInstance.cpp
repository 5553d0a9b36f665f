#include "shell/SingleInstance.h"

#include <QCoroLocalSocket>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <chrono>

#include "platform/instance_socket.h"
#include "remote/command_request.h"
#include "remote/command_session.h"

Q_LOGGING_CATEGORY(lcInstance, "pellora.instance")

namespace {
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kDone = "ok\n";
constexpr std::chrono::milliseconds kAnswerTime{2000};
// readLine keeps one byte for a terminator it never returns.
}  // namespace

namespace SingleInstance {

QString serverName(const QString &boxFolder) { return InstanceSocket::name(boxFolder); }

QCoro::Task<bool> askRunningCopyToRaise(QString name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  // No socket file, or nobody behind it: the error is immediate, no need to wait it out.
  if (socket.state() == QLocalSocket::UnconnectedState) co_return false;
  if (!co_await qCoro(socket).waitForConnected(kAnswerTime)) co_return false;
  socket.write(kRaise.data(), kRaise.size());
  const QByteArray reply = co_await qCoro(socket).readLine(kDone.size() + 1, kAnswerTime);
  co_return reply == kDone;
}

}  // namespace SingleInstance

InstanceServer::InstanceServer(QObject *parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *socket = server_.nextPendingConnection()) answer(socket);
  });
}

bool InstanceServer::listen(const QString &name) {
  if (server_.listen(name)) return true;
  // Nobody answered on it before the box was ours, so the file is left from a crash.
  QLocalServer::removeServer(name);
  if (server_.listen(name)) return true;
  qCWarning(lcInstance) << "cannot listen on" << name << server_.errorString();
  return false;
}

QCoro::Task<> InstanceServer::answer(QLocalSocket *socket) {
  QPointer<QLocalSocket> guard(socket);
  socket->setParent(this);
  // A command line's request, or a second start's "raise"; nothing longer is read.
  const QByteArray request =
      co_await qCoro(socket).readLine(CommandRequest::kMaxLineBytes + 1, kAnswerTime);
  if (!guard) co_return;
  if (CommandSession::isCommand(request)) {
    co_await CommandSession::serve(socket, request, true);
    co_return;
  }
  if (request == kRaise) {
    emit raiseRequested();
    socket->write(kDone.data(), kDone.size());
    socket->flush();
  }
  socket->disconnectFromServer();
  socket->deleteLater();
}
