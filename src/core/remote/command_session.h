// The serving side of the command line's hand-off: one request that arrived on the instance
// socket is checked (same user, bounded, well-formed), run in this process, and answered
// with its updates and its final reply. A peer that leaves ends a command that runs until then.
#pragma once

#include <QByteArray>
#include <QCoroTask>

class QLocalSocket;

namespace CommandSession {
// Whether `line` (the first line on the socket) is a command request rather than "raise".
bool isCommand(const QByteArray &line);
// Serves the request in `line` and closes `socket`; `inWindow` as CommandScope takes it.
QCoro::Task<> serve(QLocalSocket *socket, QByteArray line, bool inWindow);
}  // namespace CommandSession
