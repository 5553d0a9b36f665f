// Everything the helper changes on the system goes through this interface, so that the
// way it is done (wireguard-go + iproute2 today) can be replaced without touching the
// channel or the stage logic.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "tunnel_config.h"

class NetworkBackend {
 public:
  virtual ~NetworkBackend() = default;

  // Creates and configures `iface` from `config`: device, keys, peers, addresses, MTU,
  // link up, routes. `beforePeers` (when set) runs once the device is there and before it
  // gets its peers, whose handshake may need it done; its error ends the bring-up. Returns
  // an error text; on error nothing it made is left behind.
  using Step = std::function<std::optional<QString>()>;
  virtual std::optional<QString> bringUp(const QString &iface, const TunnelConfig &config,
                                         const Step &beforePeers = {}) = 0;

  // Removes `iface` and everything bringUp made with it. Safe when nothing is there.
  virtual void tearDown(const QString &iface) = 0;

  // Unix time of the newest handshake of any peer (0: none yet); nullopt when the
  // device cannot be asked.
  virtual std::optional<qint64> latestHandshake(const QString &iface) = 0;

  // False once the device has gone away on its own (its process died, say).
  virtual bool isAlive(const QString &iface) = 0;
};
