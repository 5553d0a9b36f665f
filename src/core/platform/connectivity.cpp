/*
 * Hands out the shared connectivity monitor: the test override when one is set, otherwise a single
 * sysfs-based monitor created on first use.
 */
#include "platform/connectivity.h"

#include "platform/sysfs_connectivity_monitor.h"

namespace {
ConnectivityMonitor *g_override = nullptr;
}

ConnectivityMonitor *ConnectivityMonitor::shared() {
  if (g_override) return g_override;
  static SysfsConnectivityMonitor platform;
  return &platform;
}

void ConnectivityMonitor::setShared(ConnectivityMonitor *monitor) { g_override = monitor; }
