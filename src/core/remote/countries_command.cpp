/*
 * Answers the "countries" command once the user is signed in. It loads the country list, fresh
 * from the network unless a window already holds one. With no "nodes" text it lists every country
 * with its code, node count and the price of its first node. When "nodes" names a country, it
 * lists that country's nodes instead, each with its id, price, download and upload. An empty list
 * ends as NoNetwork and an unknown country ends as BadArguments.
 */
#include <QJsonArray>

#include "remote/command_scope.h"
#include "remote/commands.h"

namespace Commands {

QCoro::Task<CommandReply> countries(CommandRequest request, CommandScope &scope) {
  if (auto refusal = CommandScope::notSignedIn()) {
    co_return *refusal;
  }
  // The window shows the list it loaded; on its own the command line fetches a fresh one.
  const QList<Country> list = co_await CommandScope::countries(!scope.inWindow());
  // An empty list is taken as a failed fetch, so no reply ever carries an empty country array.
  if (list.isEmpty()) {
    co_return CommandReply::failed(ExitCode::NoNetwork, QStringLiteral("no node list"));
  }
  const QString wanted = request.text("nodes");
  if (!wanted.isEmpty()) {
    const std::optional<Country> country = findCountry(list, wanted);
    if (!country) {
      co_return CommandReply::failed(ExitCode::BadArguments,
                                     QStringLiteral("no country \"%1\" in the list").arg(wanted));
    }
    QJsonArray nodes;
    for (const Node &n : country->nodes) {
      nodes.append(QJsonObject{{QStringLiteral("id"), n.nodeIdText()},
                               {QStringLiteral("price"), n.price},
                               {QStringLiteral("download"), n.download},
                               {QStringLiteral("upload"), n.upload}});
    }
    co_return CommandReply::done(
        {{QStringLiteral("country"), country->countryName}, {QStringLiteral("nodes"), nodes}});
  }
  QJsonArray rows;
  for (const Country &c : list) {
    rows.append(QJsonObject{{QStringLiteral("name"), c.countryName},
                            {QStringLiteral("code"), c.isoCode},
                            {QStringLiteral("price"), c.nodes.first().price},
                            {QStringLiteral("nodes"), c.nodeCount}});
  }
  co_return CommandReply::done({{QStringLiteral("countries"), rows}});
}

}  // namespace Commands
