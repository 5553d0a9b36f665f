/*
 * Runs one external program without a shell, collects its output and outcome, and turns that
 * outcome into a one-line message. Not starting, timing out and being killed all leave exitCode at
 * -1 and ok false, which describe reports as "did not finish".
 */
#include "command.h"

#include <QProcess>

QString CommandResult::describe(const QString &program, const QStringList &args) const {
  QString text = program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
  if (exitCode >= 0)
    text += QStringLiteral(": exit %1").arg(exitCode);
  else
    text += QStringLiteral(": did not finish");
  const QString why = QString::fromLocal8Bit(err.trimmed());
  if (!why.isEmpty()) text += QStringLiteral(": ") + why;
  return text;
}

CommandResult runCommand(const QString &program, const QStringList &args, const QByteArray &input,
                         int timeoutMs) {
  CommandResult result;
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted(timeoutMs)) {
    result.err = process.errorString().toLocal8Bit();
    return result;
  }
  if (!input.isEmpty()) process.write(input);
  // Closing stdin even with no input lets a program that reads it see end of input instead of
  // waiting out the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(2000);
    result.err = "timed out";
    return result;
  }
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  // A crash leaves exitCode at -1, so a signal never counts as exit 0.
  if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
  result.ok = result.exitCode == 0;
  return result;
}
