// The registration of the program's one tunnel plug-in client.
#pragma once

#include <QString>

#include "tunnel_plugin/tunnel_plugin_interface.h"

class TunnelPlugin {
 public:
  // Creates the one TunnelPluginChannel on the first call; later calls do nothing.
  static void registerWith(const QString &socketPath, const QString &pluginId);
  static void registerWith();

  // The registered client, registering with the build's settings if nobody has.
  static TunnelPluginInterface *instance();

  // Tests: use `plugin` (not owned) as the program's client; nullptr forgets it.
  static void setInstanceForTesting(TunnelPluginInterface *plugin);
};
