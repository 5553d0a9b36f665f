/*
 * Starts the program directly with its argument list, writes the given input and closes standard
 * input, then waits up to timeoutMs once for start and once more for exit. A process still running
 * then is killed and reported as timed out; otherwise ok needs a normal exit with code zero, and
 * stderr comes back trimmed.
 */
#include "command_runner.h"

#include <QProcess>

CommandResult runCommand(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QByteArray &input) {
  QProcess process;
  process.start(program, arguments);
  CommandResult result;
  if (!process.waitForStarted(timeoutMs)) {
    result.error = program + ": " + process.errorString();
    return result;
  }
  process.write(input);  // written while waiting for it to finish
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    result.error = program + ": timed out";
    return result;
  }
  result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
  result.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return result;
}
