// External commands run without a shell, as argument lists, each with a time limit.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CommandResult {
  bool ok = false;  // started, finished in time, exit code 0
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QString describe(const QString &program, const QStringList &args) const;
};

// Runs `program args`, writing `input` to its standard input; kills it after `timeoutMs`.
CommandResult runCommand(const QString &program, const QStringList &args,
                         const QByteArray &input = {}, int timeoutMs = 10000);
