// How the command line prints: replies as English text or as one JSON object per line on
// standard output, errors as one line on standard error.
#pragma once

#include <QString>

#include "remote/command_reply.h"

namespace CliOutput {
// Prints `reply` (an update or the final reply) of `command`.
void print(const QString &command, const CommandReply &reply, bool json);
// "pellora-cli: <text>" on standard error, control characters made visible.
void error(const QString &text);
}  // namespace CliOutput
