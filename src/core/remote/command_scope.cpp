/*
 * Supplies what commands run against. flow() picks a connection flow lazily: the window's shown
 * flow when running in the window and one exists, otherwise a new one owned by the scope. Static
 * helpers check sign-in, read the tunnel helper's stage with exceptions turned into nothing, and
 * load countries from the stored list, fetching it first on request or when the store is empty.
 * takeUpTunnelStage() brings an owned flow in line with the helper's stage.
 */
#include "remote/command_scope.h"

#include <QDeadlineTimer>
#include <exception>

#include "connection/shown_flow.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "models/node_list.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin.h"

CommandScope::CommandScope(bool inWindow, Update update)
    : inWindow_(inWindow), update_(std::move(update)) {}

CommandScope::~CommandScope() = default;

// The first call settles the choice and later calls return the same flow; sharedFlow() only means
// something after this.
ConnectionFlow &CommandScope::flow() {
  if (flow_) {
    return *flow_;
  }
  // When running in the window but no flow is shown, a flow of the scope's own is built, and
  // sharedFlow() then reports false.
  flow_ = inWindow_ ? ShownFlow::instance()->flow() : nullptr;
  if (!flow_) {
    ownFlow_ = std::make_unique<ConnectionFlow>(std::make_unique<ApiServices>(),
                                                std::make_unique<WireGuard>());
    flow_ = ownFlow_.get();
  }
  return *flow_;
}

std::optional<CommandReply> CommandScope::notSignedIn() {
  // Checked first, so an unreadable key gets its own reason rather than plain "not signed in".
  if (Pref::apiKeyUnreadable()) {
    return CommandReply::failed(ExitCode::NotSignedIn,
                                QStringLiteral("the credential store did not give the API key"));
  }
  if (!Pref::isLoggedIn() || Pref::token().isEmpty()) {
    return CommandReply::failed(ExitCode::NotSignedIn,
                                QStringLiteral("not signed in (pellora-cli login)"));
  }
  return std::nullopt;
}

QCoro::Task<std::optional<VpnStage>> CommandScope::tunnelStage() {
  try {
    const VpnStage stage = co_await TunnelPlugin::instance()->stage();
    co_return stage;
  } catch (const std::exception &) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<CommandReply>> CommandScope::takeUpTunnelStage() {
  const std::optional<VpnStage> stage = co_await tunnelStage();
  if (!stage) {
    co_return CommandReply::failed(ExitCode::HelperUnreachable,
                                   QStringLiteral("the tunnel helper does not answer"));
  }
  // Calling flow() here fixes sharedFlow() before it is read on the next line.
  ConnectionFlow &own = flow();  // decides whether the flow is the window's
  if (!sharedFlow()) {
    // This process holds the box, so no start of another process is under way.
    Pref::configFetchInit(false);
    // Only a stage other than disconnected is applied; a disconnected helper leaves the flow as it
    // is.
    if (statusOfStage(*stage) != ConnectionStatus::Disconnected) own.applyStage(*stage);
  }
  co_return std::nullopt;
}

QCoro::Task<QList<Country>> CommandScope::countries(bool refresh) {
  // A failed fetch is swallowed, and the result is whatever Pref::services() holds afterwards,
  // which may give an empty list.
  if (refresh || Pref::services().isEmpty()) {
    ApiServices api;
    try {
      co_await api.initServicesInfo();
    } catch (const std::exception &) {
      // The stored list, if any, is what there is.
    }
  }
  co_return NodeList::load(Pref::services().toUtf8());
}

// Every stage other than connected and disconnected counts as Connecting.
ConnectionStatus statusOfStage(VpnStage stage) {
  switch (stage) {
    case VpnStage::connected:
      return ConnectionStatus::Connected;
    case VpnStage::disconnected:
      return ConnectionStatus::Disconnected;
    default:
      return ConnectionStatus::Connecting;
  }
}

// Two passes: a full-name match anywhere in the list wins over an ISO-code match, even one on an
// earlier country.
std::optional<Country> findCountry(const QList<Country> &countries, const QString &name) {
  for (const Country &c : countries) {
    if (c.countryName.compare(name, Qt::CaseInsensitive) == 0) {
      return c;
    }
  }
  for (const Country &c : countries) {
    if (c.isoCode.compare(name, Qt::CaseInsensitive) == 0) {
      return c;
    }
  }
  return std::nullopt;
}
