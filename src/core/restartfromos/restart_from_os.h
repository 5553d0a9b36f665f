// Restarts the whole program from outside: the running copy is ended by another process
// and the same executable starts again from the beginning. On Windows through the batch
// file "restart_app.bat" next to the program; elsewhere through the detached restarter
// `pellora-restart`. Every queued preference write reaches the box file first.
#pragma once

#include <QCoroTask>
#include <QString>

class RestartFromOS {
 public:
  static constexpr char kBatchFileName[] = "restart_app.bat";

  // Not awaited by callers; the program does not end itself on this road.
  static QCoro::Task<> restartApp(const QString &appName);
  // Writes the batch file into `folder`; its full path, or "" (after a console notice).
  static QCoro::Task<QString> writeToBatchFile(const QString &folder, const QString &appName);
  // The batch file's exact content for `appName` in `folder`.
  static QByteArray batchFileContent(const QString &folder, const QString &appName);
  // Names that could break out of the batch file's quoting or commands are refused.
  static bool isSafeAppName(const QString &appName);

  // Tests: the restarter executable (default: next to the program) and the box lock file
  // the restarter waits on (default: the one in the documents folder).
  static void setRestarterPath(const QString &path);
  static void setLockFilePath(const QString &path);
};
