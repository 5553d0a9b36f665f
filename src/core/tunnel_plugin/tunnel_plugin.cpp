/*
 * Keeps the program's single tunnel plug-in client. The first registerWith creates a
 * TunnelPluginChannel parented to the application object, instance() registers with the build
 * settings when needed, and tests can swap in their own object.
 */
#include "tunnel_plugin/tunnel_plugin.h"

#include <QCoreApplication>
#include <QPointer>

#include "build_settings.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"

namespace {
// Owned by the application object so it goes before the event loop's machinery does.
QPointer<TunnelPluginInterface> g_plugin;
}  // namespace

void TunnelPlugin::registerWith(const QString &socketPath, const QString &pluginId) {
  // The QPointer becomes null once the registered object is deleted, so a later call creates a new
  // channel.
  if (g_plugin) return;
  g_plugin = new TunnelPluginChannel(socketPath, pluginId, QCoreApplication::instance());
}

void TunnelPlugin::registerWith() {
  registerWith(QString::fromUtf8(BuildSettings::kTunnelSocket),
               QString::fromUtf8(BuildSettings::kPluginId));
}

TunnelPluginInterface *TunnelPlugin::instance() {
  registerWith();
  return g_plugin;
}

void TunnelPlugin::setInstanceForTesting(TunnelPluginInterface *plugin) { g_plugin = plugin; }
