// The local socket of the program that holds a box: the window listens on it for a second
// start and for the command line. It lies in the user's private runtime folder.
#pragma once

#include <QString>

class QLocalSocket;

namespace InstanceSocket {
// The socket for the box in `boxFolder`.
QString name(const QString &boxFolder);
// The socket for the user's box in the documents folder.
QString nameForUserBox();
// True when the process at the other end of `socket` runs as this process's user.
bool peerIsThisUser(const QLocalSocket &socket);
}  // namespace InstanceSocket
