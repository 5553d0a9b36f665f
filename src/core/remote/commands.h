// The commands of the command line. Each runs in the process that holds the preferences:
// the command line itself, or the window it handed the request to.
#pragma once

#include <QCoroTask>
#include <QJsonObject>

#include "connection/connection_status.h"
#include "remote/command_reply.h"
#include "remote/command_request.h"

class CommandScope;

namespace Commands {

QCoro::Task<CommandReply> status(CommandRequest request, CommandScope &scope);
QCoro::Task<CommandReply> connect(CommandRequest request, CommandScope &scope);
QCoro::Task<CommandReply> disconnect(CommandRequest request, CommandScope &scope);
QCoro::Task<CommandReply> countries(CommandRequest request, CommandScope &scope);
QCoro::Task<CommandReply> account(CommandRequest request, CommandScope &scope);
QCoro::Task<CommandReply> login(CommandRequest request, CommandScope &scope);
QCoro::Task<CommandReply> logout(CommandRequest request, CommandScope &scope);

// What status shows for `status`: country, node and price, the address and region shown
// (the server's while connected), the balance.
QJsonObject statusData(ConnectionStatus status);

// Runs `request` (already checked) against `scope`.
QCoro::Task<CommandReply> run(CommandRequest request, CommandScope &scope);

}  // namespace Commands
