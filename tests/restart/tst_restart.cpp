/*
 * Tests the restart helper in two ways: by checking the batch file it writes, and by running a
 * real restart. The batch tests call writeToBatchFile and either compare the file's bytes or, for
 * names and folders it must reject, capture stderr through captureStderr. The restart test starts
 * the probe with HOME set to a temporary folder and waits for the second run's output file. The
 * pid in that file shows a new process started, and the locale shows it read the preference the
 * first run stored.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "restartfromos/restart_from_os.h"
#include "run_task.h"

namespace {
// A file that cannot be opened gives an empty array, so a missing file and an empty file compare
// the same.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `body` with stderr captured into the returned text.
template <typename F>
QByteArray captureStderr(F body) {
  QTemporaryDir tmp;
  const QByteArray path = tmp.filePath(QStringLiteral("err")).toLocal8Bit();
  // Stderr is flushed before descriptor 2 is swapped, so text buffered earlier is not written into
  // the capture file.
  fflush(stderr);
  const int saved = dup(2);
  FILE *f = fopen(path.constData(), "w");
  dup2(fileno(f), 2);
  body();
  // Flushing again before restoring descriptor 2 makes sure everything body printed through stdio
  // is in the file before it is read back.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(f);
  // The file can still be read here because tmp is destroyed only when the function returns.
  return readAll(QString::fromLocal8Bit(path));
}

}  // namespace

class TstRestart : public QObject {
  Q_OBJECT
 private slots:
  void batchFileHoldsExactlyThreeLines() {
    QTemporaryDir dir;
    const QString path =
        runTask(RestartFromOS::writeToBatchFile(dir.path(), QStringLiteral("Pellora")));
    // The batch file is restart_app.bat inside the given folder, with native separators.
    QCOMPARE(path, QDir::toNativeSeparators(dir.filePath(QStringLiteral("restart_app.bat"))));
    // The file has exactly these three lines, with no newline after the last one.
    const QByteArray expected =
        "@echo off\ntaskkill /F /IM Pellora.exe\nstart /wait \"Pellora\" \"" +
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("Pellora.exe"))).toUtf8() + "\"";
    QCOMPARE(readAll(path), expected);
    // A second call rewrites the file rather than adding to it.
    QCOMPARE(runTask(RestartFromOS::writeToBatchFile(dir.path(), QStringLiteral("Pellora"))), path);
    QCOMPARE(readAll(path), expected);
  }

  void failuresGoToTheConsole_data() {
    QTest::addColumn<QString>("appName");
    QTest::addColumn<bool>("writableFolder");
    QTest::newRow("folder not writable") << QStringLiteral("Pellora") << false;
    QTest::newRow("quote in the name") << QStringLiteral("Pel\"lora & calc") << true;
    QTest::newRow("percent expansion") << QStringLiteral("%COMSPEC%") << true;
    QTest::newRow("line break") << QStringLiteral("Pellora\ndel x") << true;
  }

  void failuresGoToTheConsole() {
    QFETCH(QString, appName);
    QFETCH(bool, writableFolder);
    QTemporaryDir dir;
    const QString folder =
        writableFolder ? dir.path() : dir.filePath(QStringLiteral("missing/sub"));
    // Starts non-empty, so the comparison with an empty string proves the call really assigned the
    // result.
    QString path = QStringLiteral("unset");
    const QByteArray err =
        captureStderr([&] { path = runTask(RestartFromOS::writeToBatchFile(folder, appName)); });
    QCOMPARE(path, QString());
    QVERIFY2(err.startsWith("Error occurred:\n"), err.constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("restart_app.bat"))));
  }

  void restartBringsUpTheSameExecutableWithItsBox() {
    QTemporaryDir dir;
    QProcess probe;
    probe.setProgram(QStringLiteral(PELLORA_RESTART_PROBE));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("PELLORA_PROBE_RESTARTER"), QStringLiteral(PELLORA_RESTARTER));
    probe.setProcessEnvironment(env);
    probe.start();
    QVERIFY(probe.waitForStarted());
    const qint64 firstPid = probe.processId();
    const QString marker = dir.filePath(QStringLiteral("second-run"));
    // Requires content as well as existence, so the pid and locale are read only once they have
    // been written.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && !readAll(marker).isEmpty(), 30000);
    // The probe's first run never calls exit itself, so its ending shows it was stopped from
    // outside.
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 5000);  // ended from outside
    const QList<QByteArray> fields = readAll(marker).trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    // A different pid shows the second run is a new process, not the first one carrying on.
    QVERIFY(fields[0].toLongLong() != firstPid);
    QCOMPARE(fields[1], QByteArray("de"));  // written by the first run, read after reopening
  }
};

QTEST_GUILESS_MAIN(TstRestart)
#include "tst_restart.moc"
