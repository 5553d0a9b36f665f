/*
 * Exposes the two leak-protection preferences as properties. Each setter ignores an unchanged
 * value; otherwise it stores the value, notifies the view and has LeakProtection apply the
 * settings to the tunnel plugin.
 */
#include "pages/settings/LeakProtectionSettings.h"

#include "connection/leak_protection.h"
#include "helpers/pref.h"
#include "tunnel_plugin/tunnel_plugin.h"

namespace {
void handOver() { LeakProtection::instance()->apply(TunnelPlugin::instance()); }
}  // namespace

bool LeakProtectionSettings::blockOutsideVpn() const { return Pref::blockOutsideVpn(); }

void LeakProtectionSettings::setBlockOutsideVpn(bool on) {
  // An unchanged value neither notifies nor reapplies protection.
  if (on == Pref::blockOutsideVpn()) return;
  Pref::blockOutsideVpn(on);
  emit changed();
  handOver();
}

bool LeakProtectionSettings::allowLocalNetwork() const { return Pref::allowLocalNetwork(); }

void LeakProtectionSettings::setAllowLocalNetwork(bool on) {
  if (on == Pref::allowLocalNetwork()) return;
  Pref::allowLocalNetwork(on);
  emit changed();
  handOver();
}
