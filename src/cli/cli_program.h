// One run of the command line: the request goes to the program that holds the preferences
// (the window) when one listens, else this process opens them and runs it itself.
#pragma once

#include <QCoroTask>

#include "cli/cli_arguments.h"

namespace CliProgram {
// The exit code of `invocation`; prints its output and errors (an unforeseen exception too).
QCoro::Task<int> run(CliArguments::Run invocation);
// SIGINT and SIGTERM end the run as the window's close does: a start under way is cancelled
// and its paid service stopped before the program ends.
void handleSignals();
// After SIGINT/SIGTERM the shut-down ends the program (exit code 130), not the command.
bool interruptedBySignal();
}  // namespace CliProgram
