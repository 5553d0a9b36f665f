/*
 * Awaits one connectivity check; a missing monitor and a thrown ConnectivityUnavailable both give
 * false.
 */
#include "pages/common/ConnectivityCheck.h"

QCoro::Task<bool> reportsOffline(ConnectivityMonitor *monitor) {
  if (!monitor) co_return false;
  try {
    co_return isOffline(co_await monitor->checkConnectivity());
  } catch (const ConnectivityUnavailable &) {
    co_return false;
  }
}
