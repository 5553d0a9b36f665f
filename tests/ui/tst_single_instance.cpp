/*
 * Exercises the single-instance channel: an InstanceServer listening under a name, and
 * SingleInstance::askRunningCopyToRaise, whose task result tells whether a running copy answered.
 * Names are paths inside a temporary folder, so no real running copy is met.
 */
#include <QCoroTask>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "run_task.h"
#include "shell/SingleInstance.h"

class TstSingleInstance : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // A full path inside the temporary folder serves as the server name.
  QString name() const { return dir_.filePath("pellora-test"); }

 private slots:
  void runningCopyIsAskedToComeForward() {
    InstanceServer server;
    QVERIFY(server.listen(name()));
    QSignalSpy raised(&server, &InstanceServer::raiseRequested);
    QVERIFY(runTask(SingleInstance::askRunningCopyToRaise(name())));
    QCOMPARE(raised.count(), 1);
  }

  void noRunningCopyMeansNoAnswer() {
    QVERIFY(!QFile::exists(name()));
    QVERIFY(!runTask(SingleInstance::askRunningCopyToRaise(name())));
  }

  void socketLeftByACrashedCopyIsTakenOver() {
    QFile stale(name());  // what a killed copy leaves behind: a file nobody answers on
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    // A file at the name with no listener gives no answer, and listening afterwards still succeeds
    // over it.
    QVERIFY(!runTask(SingleInstance::askRunningCopyToRaise(name())));
    InstanceServer server;
    QVERIFY(server.listen(name()));
    QVERIFY(runTask(SingleInstance::askRunningCopyToRaise(name())));
  }

  void otherTalkIsIgnored() {
    InstanceServer server;
    QVERIFY(server.listen(name()));
    QSignalSpy raised(&server, &InstanceServer::raiseRequested);
    QLocalSocket socket;
    socket.connectToServer(name());
    QVERIFY(socket.waitForConnected(2000));
    socket.write("quit\n");
    // The server drops a connection that sends this unknown line, without emitting raiseRequested.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(raised.count(), 0);
  }

  void namedAfterTheBoxFolder() {
    // A trailing separator does not change the derived name, while different folders give
    // different names.
    QCOMPARE(SingleInstance::serverName("/home/a/Documents"),
             SingleInstance::serverName("/home/a/Documents/"));
    QVERIFY(SingleInstance::serverName("/home/a/Documents") !=
            SingleInstance::serverName("/home/b/Documents"));
  }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_single_instance.moc"
