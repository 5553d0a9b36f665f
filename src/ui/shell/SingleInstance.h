// One running copy per box: a later copy asks the running one, over a local socket named
// after the box folder, to bring its window to the front, and then leaves.
#pragma once

#include <QCoroTask>
#include <QLocalServer>
#include <QObject>

namespace SingleInstance {
// The socket for the box in `boxFolder`, in the user's private runtime folder.
QString serverName(const QString &boxFolder);
// True when a running copy answered on `name` and was asked to come forward.
QCoro::Task<bool> askRunningCopyToRaise(QString name);
}  // namespace SingleInstance

// The running copy's side: answers later copies and asks for the window to come forward.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceServer(QObject *parent = nullptr);
  // Listens on `name`, taking over a socket file left by a copy that is gone.
  bool listen(const QString &name);

 signals:
  void raiseRequested();

 private:
  QCoro::Task<> answer(QLocalSocket *socket);
  QLocalServer server_;
};
