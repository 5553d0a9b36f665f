#include "account/sign_out.h"

#include <QDeadlineTimer>
#include <exception>

#include "connection/connection_flow.h"
#include "connection/pending_stops.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "services/wireguard.h"

QCoro::Task<> signOut(TunnelPluginInterface *plugin, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit, Qt::PreciseTimer);
  auto left = [&] {
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
  };
  co_await ConnectionFlow::disconnectAll(left());
  // A tunnel no flow knows of (one left up by an earlier run) comes down too.
  WireGuard wireGuard(plugin);
  bool up = false;
  try {
    up = co_await wireGuard.isConnected();
  } catch (const std::exception &) {
    up = false;  // no helper to ask: no tunnel of ours
  }
  if (up) {
    co_await wireGuard.stopVPN();
    if (!Pref::uuid().isEmpty()) PendingStops::instance()->track(ApiServices().stopService());
  }
  co_await PendingStops::instance()->waitUntilDone(left());
  co_await Pref::clear();
}
