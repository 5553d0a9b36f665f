#include "shell/SingleInstance.h"

#include <QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <chrono>

Q_LOGGING_CATEGORY(lcInstance, "pellora.instance")

namespace {
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kDone = "ok\n";
constexpr std::chrono::milliseconds kAnswerTime{2000};
// readLine keeps one byte for a terminator it never returns.
}  // namespace

namespace SingleInstance {

QString serverName(const QString &boxFolder) {
  const QByteArray key =
      QCryptographicHash::hash(QDir(boxFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  // The runtime folder is private to the user (0700), unlike /tmp where another user could
  // squat the name.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir + QStringLiteral("/pellora-") + QString::fromLatin1(key);
}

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
  const QByteArray request = co_await qCoro(socket).readLine(kRaise.size() + 1, kAnswerTime);
  if (!guard) co_return;
  if (request == kRaise) {
    emit raiseRequested();
    socket->write(kDone.data(), kDone.size());
    socket->flush();
  }
  socket->disconnectFromServer();
  socket->deleteLater();
}
