// The program's side of the fixture's helper: a plug-in channel with its stage stream open
// and the WireGuard service over it, as the client uses them.
#pragma once

#include <QSignalSpy>
#include <memory>

#include "netns_fixture.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"

class HelperClient {
 public:
  static constexpr int kStageWaitMs = 20000;

  // A fresh channel on the helper running now; false when its stage stream did not open.
  bool open(const NetnsFixture &net);
  void close();
  TunnelPluginChannel *channel() const { return channel_.get(); }
  WireGuard *wireGuard() const { return wireGuard_.get(); }

  // Starts `config` and waits for the helper to report it connected.
  bool connect(const QString &config);

  static bool sawStage(const QSignalSpy &spy, VpnStage stage);

 private:
  std::unique_ptr<TunnelPluginChannel> channel_;
  std::unique_ptr<WireGuard> wireGuard_;
};
