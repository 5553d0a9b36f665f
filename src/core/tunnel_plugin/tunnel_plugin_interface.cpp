#include "tunnel_plugin/tunnel_plugin_interface.h"

QCoro::Task<bool> TunnelPluginInterface::isConnected() {
  co_return (co_await stage()) == VpnStage::connected;
}
