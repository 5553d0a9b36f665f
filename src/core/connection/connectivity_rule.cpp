/*
 * Asks for a fresh address lookup on any Wi-Fi or mobile set, except the first set after {vpn}
 * then {none}.
 */
#include "connection/connectivity_rule.h"

bool ConnectivityRule::lookupAfter(const ConnectivitySet &kinds) {
  const bool ownTunnel =
      twoBack_.contains(ConnectivityKind::Vpn) && previous_.contains(ConnectivityKind::None);
  twoBack_ = previous_;
  previous_ = kinds;
  if (ownTunnel) return false;
  return kinds.contains(ConnectivityKind::Wifi) || kinds.contains(ConnectivityKind::Mobile);
}
