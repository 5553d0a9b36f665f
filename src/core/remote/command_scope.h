// What every command runs against: this process's preferences, the tunnel helper, and a
// connection flow — the window's when it has one on screen, else one of the command's own.
#pragma once

#include <QCoroTask>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "connection/connection_flow.h"
#include "models/country.h"
#include "remote/command_reply.h"
#include "tunnel_plugin/vpn_stage.h"

class CommandScope {
 public:
  using Update = std::function<void(const CommandReply &)>;

  // `inWindow`: the window holds the box and carries on what a command starts.
  CommandScope(bool inWindow, Update update);
  ~CommandScope();

  bool inWindow() const { return inWindow_; }
  // True when the flow is the window's (it shows every change); known once flow() was called.
  bool sharedFlow() const { return !ownFlow_; }
  ConnectionFlow &flow();
  void sendUpdate(const CommandReply &reply) const {
    if (update_) {
      update_(reply);
    }
  }
  // The asker went away: a command that runs until then ends.
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

  // A refusal when no account is signed in here (or its key cannot be read).
  static std::optional<CommandReply> notSignedIn();
  // The helper's stage, or nothing when it does not answer.
  static QCoro::Task<std::optional<VpnStage>> tunnelStage();
  // Before a command changes the tunnel: a flow of the command's own takes up the helper's
  // stage (the window's knows it already). A refusal when the helper does not answer.
  QCoro::Task<std::optional<CommandReply>> takeUpTunnelStage();
  // The node list as countries: fetched first when `refresh` (the stored one is kept when
  // the fetch fails) or when nothing is stored.
  static QCoro::Task<QList<Country>> countries(bool refresh);

 private:
  bool inWindow_;
  bool cancelled_ = false;
  Update update_;
  std::unique_ptr<ConnectionFlow> ownFlow_;
  ConnectionFlow *flow_ = nullptr;
};

// The connection status a stage stands for, as the flow reads stage events.
ConnectionStatus statusOfStage(VpnStage stage);
// The country in `countries` named `name` (case-insensitively) or with ISO code `name`.
std::optional<Country> findCountry(const QList<Country> &countries, const QString &name);
