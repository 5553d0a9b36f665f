// The one-time connection check of the start-up screens.
#pragma once

#include <QCoroTask>

#include "platform/connectivity.h"

// True when the monitor reports no connection. A monitor that cannot tell counts as
// connected: the check is skipped.
QCoro::Task<bool> reportsOffline(ConnectivityMonitor *monitor);
