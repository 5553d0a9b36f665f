// Runs a system tool with an argument list (never a shell), bounded in time.
#pragma once

#include <QString>
#include <QStringList>

struct CommandResult {
  bool ok = false;
  QString output;
  QString error;
};

CommandResult runCommand(const QString &program, const QStringList &arguments,
                         int timeoutMs = 10000);
