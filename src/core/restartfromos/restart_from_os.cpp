/*
 * Restarts the program from a separate process after first writing out every queued preference. On
 * Windows it writes the batch file next to the executable and starts it detached. Elsewhere it
 * starts the detached restarter with this process's pid, its executable path and the lock file
 * path. Tests can replace the restarter and lock file paths through the two file-level strings,
 * where empty means the default.
 */
#include "restartfromos/restart_from_os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>

#include "helpers/pref.h"

namespace {
// Empty means "pellora-restart" in the program's own folder.
QString g_restarterPath;
// Empty means "data.lock" in the documents folder.
QString g_lockFilePath;

void consoleError(const QString &text) {
  // The two lines go to the console as they are; they are the only trace of the failure.
  std::fprintf(stderr, "Error occurred:\n%s\n", qPrintable(text));
  std::fflush(stderr);
}

QString nativeJoin(const QString &folder, const QString &name) {
  return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QCoro::Task<> flushPreferences() {
  // Before the preferences exist nothing can be queued. A failed flush is only logged, so the
  // restart still goes ahead.
  if (!Pref::isInitialized()) co_return;
  try {
    co_await Pref::flush();
  } catch (const std::exception &e) {
    qWarning("Preferences not fully written before restart: %s", e.what());
  }
}

QString lockFilePath() {
  if (!g_lockFilePath.isEmpty()) return g_lockFilePath;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
      .filePath(QStringLiteral("data.lock"));
}

void startRestarter() {
  QString restarter = g_restarterPath;
  if (restarter.isEmpty()) {
    restarter =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pellora-restart"));
  }
  // The restarter gets this process's pid, the executable to start again and the lock file to wait
  // on.
  const QStringList args{QString::number(QCoreApplication::applicationPid()),
                         QCoreApplication::applicationFilePath(), lockFilePath()};
  // A failed start is only logged; restartApp has no result to report it through.
  if (!QProcess::startDetached(restarter, args)) {
    qWarning("Could not start the restarter %s", qPrintable(restarter));
  }
}
}  // namespace

bool RestartFromOS::isSafeAppName(const QString &appName) {
  // Letters, digits, blanks, dots, dashes and underscores: nothing cmd.exe gives meaning to.
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 ._-]{0,63}$"));
  return safe.match(appName).hasMatch();
}

QByteArray RestartFromOS::batchFileContent(const QString &folder, const QString &appName) {
  const QString exe = nativeJoin(folder, appName + QStringLiteral(".exe"));
  // For folder C:\App and name Pellora this gives the line "taskkill /F /IM Pellora.exe" followed
  // by the line start /wait "Pellora" "C:\App\Pellora.exe". The first quoted argument is the
  // window title.
  const QString text =
      QStringLiteral("@echo off\ntaskkill /F /IM %1.exe\nstart /wait \"%1\" \"%2\"")
          .arg(appName, exe);
  return text.toUtf8();
}

QCoro::Task<QString> RestartFromOS::writeToBatchFile(const QString &folder,
                                                     const QString &appName) {
  if (!isSafeAppName(appName)) {
    consoleError(QStringLiteral("refusing the product name \"%1\" in a batch file").arg(appName));
    co_return QString();
  }
  const QString path = nativeJoin(folder, QString::fromLatin1(kBatchFileName));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    consoleError(file.errorString());
    co_return QString();
  }
  const QByteArray content = batchFileContent(folder, appName);
  // A short write counts as a failure just like a failed flush, so a partial batch file is never
  // reported as written.
  if (file.write(content) != content.size() || !file.flush()) {
    consoleError(file.errorString());
    co_return QString();
  }
  file.close();
  co_return path;
}

void RestartFromOS::setRestarterPath(const QString &path) { g_restarterPath = path; }
void RestartFromOS::setLockFilePath(const QString &path) { g_lockFilePath = path; }

QCoro::Task<> RestartFromOS::restartApp(const QString &appName) {
  co_await flushPreferences();
#ifdef Q_OS_WIN
  const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
  const QString batch = co_await writeToBatchFile(folder, appName);
  // The batch file is started with the program folder as its working directory, and gets the
  // executable name and the batch path as arguments.
  QProcess::startDetached(QString::fromLatin1(kBatchFileName),
                          {appName + QStringLiteral(".exe"), batch}, folder);
#else
  Q_UNUSED(appName);
  startRestarter();
#endif
}
