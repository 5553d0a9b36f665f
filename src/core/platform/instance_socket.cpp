#include "platform/instance_socket.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace InstanceSocket {

QString name(const QString &boxFolder) {
  const QByteArray key =
      QCryptographicHash::hash(QDir(boxFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  // The runtime folder is private to the user (0700), unlike /tmp where another user could
  // squat the name.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) {
    dir = QDir::tempPath();
  }
  return dir + QStringLiteral("/pellora-") + QString::fromLatin1(key);
}

QString nameForUserBox() {
  return name(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

bool peerIsThisUser(const QLocalSocket &socket) {
#ifdef Q_OS_LINUX
  ucred cred{};
  socklen_t size = sizeof(cred);
  const int fd = static_cast<int>(socket.socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
      size != sizeof(cred)) {
    return false;
  }
  return cred.uid == ::geteuid();
#else
  Q_UNUSED(socket);
  return false;  // no way to tell here: take no commands
#endif
}

}  // namespace InstanceSocket
