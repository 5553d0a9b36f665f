/*
 * Defaults for plug-ins without a firewall: a keep-blocked stop is a plain stop, protection
 * settings are accepted and ignored, and nothing is reported as blocked or reachable.
 */
#include "tunnel_plugin/tunnel_plugin_interface.h"

QCoro::Task<bool> TunnelPluginInterface::isConnected() {
  co_return (co_await stage()) == VpnStage::connected;
}

QCoro::Task<> TunnelPluginInterface::stopVpnKeepingBlock() { co_await stopVpn(); }

QCoro::Task<> TunnelPluginInterface::setProtection(bool, bool, QStringList) { co_return; }

QCoro::Task<ProtectionState> TunnelPluginInterface::protection() { co_return ProtectionState::off; }

QCoro::Task<QList<PinnedHost>> TunnelPluginInterface::reachable() { co_return {}; }
