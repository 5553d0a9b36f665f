// What a command answers: zero or more updates (status --watch) and one final line with the
// exit code, the data to print and, on failure, one line of error text.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "remote/exit_code.h"

struct CommandReply {
  // Longest reply line; the node list of a large country fits many times over.
  static constexpr qsizetype kMaxLineBytes = qsizetype{4} * 1024 * 1024;

  ExitCode exit = ExitCode::Done;
  QJsonObject data;
  QString error;      // one line; empty when done
  bool final = true;  // false: an update, more lines follow

  static CommandReply done(QJsonObject data = {}) { return {ExitCode::Done, std::move(data), {}}; }
  static CommandReply failed(ExitCode code, QString error) { return {code, {}, std::move(error)}; }

  QByteArray encode() const;
  // Nothing when the line is not a reply.
  static std::optional<CommandReply> decode(const QByteArray &line);
};
