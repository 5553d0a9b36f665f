// The command line's words: one command, its options and --help, read into a request.
#pragma once

#include <QString>
#include <QStringList>
#include <variant>

#include "remote/command_request.h"

namespace CliArguments {

struct Run {
  CommandRequest request;
  bool json = false;
  bool needsKey = false;  // login: the key comes from standard input
};
// --help: the text goes to standard output and the program ends with 0.
struct Help {
  QString text;
};
// Bad arguments: one line for standard error, exit code 2.
struct Error {
  QString text;
};

// `arguments` as QCoreApplication::arguments() gives them (program name first).
std::variant<Run, Help, Error> parse(const QStringList &arguments);

}  // namespace CliArguments
