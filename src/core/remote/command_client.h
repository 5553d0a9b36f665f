// The command line's side of the hand-off: sends one request to the program that listens on
// the instance socket and reads its updates and final reply.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "remote/command_reply.h"
#include "remote/command_request.h"

namespace CommandClient {
// Nothing when nobody listens on `socketName`; else the final reply (a failed one when the
// listener broke off). `onUpdate` gets each update before it.
QCoro::Task<std::optional<CommandReply>> send(QString socketName, CommandRequest request,
                                              std::function<void(const CommandReply &)> onUpdate);
}  // namespace CommandClient
