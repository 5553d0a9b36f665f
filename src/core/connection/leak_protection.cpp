/*
 * Hands the user's leak-protection preferences to the tunnel helper and mirrors back the firewall
 * state it reports. apply sends the preferences with the reachable service entries, then runs
 * refresh. refresh reads the helper's state and, while blocked, the addresses it lets through,
 * which become the host pins. A counter of refresh calls lets only the newest answer change pins
 * and state, and setState signals only on a real change.
 */
#include "connection/leak_protection.h"

#include <QPointer>
#include <QUrl>
#include <exception>

#include "build_settings.h"
#include "controls/host_pins.h"
#include "helpers/pref.h"
#include "tunnel_plugin/tunnel_plugin_interface.h"

namespace {
QString entryOf(const QString &url) {
  const QUrl parsed(url);
  if (!parsed.isValid() || parsed.host().isEmpty()) return {};
  const int port = parsed.port(parsed.scheme() == QLatin1String("http") ? 80 : 443);
  const QString host =
      parsed.host().contains(QLatin1Char(':')) ? '[' + parsed.host() + ']' : parsed.host();
  return host + ':' + QString::number(port);
}
}  // namespace

LeakProtection *LeakProtection::instance() {
  static LeakProtection one;
  return &one;
}

QStringList LeakProtection::serviceEntries(const QString &apiBaseUrl, const QString &ipLookupUrl) {
  QStringList entries;
  for (const QString &url : {apiBaseUrl, ipLookupUrl}) {
    const QString entry = entryOf(url);
    if (!entry.isEmpty() && !entries.contains(entry)) entries << entry;
  }
  return entries;
}

QCoro::Task<bool> LeakProtection::apply(TunnelPluginInterface *plugin, QStringList services) {
  // The plugin may be destroyed while the call is suspended, so the guard is checked before
  // refresh touches it again.
  QPointer<TunnelPluginInterface> guard(plugin);
  if (services.isEmpty()) {
    services = serviceEntries(QString::fromUtf8(BuildSettings::kApiBaseUrl),
                              QString::fromUtf8(BuildSettings::kIpLookupUrl));
  }
  try {
    co_await plugin->setProtection(Pref::blockOutsideVpn(), Pref::allowLocalNetwork(), services);
  } catch (const std::exception &) {
    co_return false;
  }
  if (guard) co_await refresh(guard);
  co_return true;
}

QCoro::Task<> LeakProtection::refresh(TunnelPluginInterface *plugin) {
  const quint64 asked = ++refreshes_;
  QPointer<TunnelPluginInterface> guard(plugin);
  try {
    const ProtectionState state = co_await plugin->protection();
    // A later refresh started while this one waited, so its answer wins and this one changes
    // nothing.
    if (asked != refreshes_) co_return;
    QList<PinnedHost> pins;
    // Name lookups are closed while blocked: the account service is reached at the
    // addresses the helper lets through.
    if (state == ProtectionState::blocked && guard) {
      try {
        pins = co_await guard->reachable();
      } catch (const std::exception &) {
        // A helper that cannot say: the names are looked up as ever.
      }
      if (asked != refreshes_) co_return;
    }
    HostPins::set(pins);
    setState(state);
  } catch (const std::exception &) {
  }
}

void LeakProtection::setState(ProtectionState state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged();
}
