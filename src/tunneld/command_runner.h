// Runs a system tool with an argument list (never a shell), bounded in time.
#pragma once

#include <QString>
#include <QStringList>

struct CommandResult {
  bool ok = false;
  QString output;
  QString error;
};

// `input` is written to its standard input, which is then closed.
CommandResult runCommand(const QString &program, const QStringList &arguments,
                         int timeoutMs = 10000, const QByteArray &input = {});
