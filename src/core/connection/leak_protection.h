// Leak protection as the user set it (the preferences "blockOutsideVpn" and
// "allowLocalNetwork"), handed to the tunnel helper, and the firewall state it reports.
// One object for the program: the connection flow, the settings and the home screen share it.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include "tunnel_plugin/protection_state.h"

class TunnelPluginInterface;

class LeakProtection : public QObject {
  Q_OBJECT
 public:
  static LeakProtection *instance();

  // The "host:port" entries of the account service and the address lookup, which a blocked
  // machine may still reach to reconnect or stop its service.
  static QStringList serviceEntries(const QString &apiBaseUrl, const QString &ipLookupUrl);

  // Sends the preferences with `services` (the build's when empty); false when the helper
  // refused or could not be reached.
  QCoro::Task<bool> apply(TunnelPluginInterface *plugin, QStringList services = {});
  // Asks the helper for its state, and while blocked for the addresses it lets through,
  // which become the HTTP client's pins; a failed call leaves the last known state. Each call
  // has a connection of its own, so answers can come back out of order: only the newest counts.
  QCoro::Task<> refresh(TunnelPluginInterface *plugin);

  ProtectionState state() const { return state_; }
  bool blocked() const { return state_ == ProtectionState::blocked; }

 signals:
  void stateChanged();

 private:
  void setState(ProtectionState state);

  ProtectionState state_ = ProtectionState::off;
  quint64 refreshes_ = 0;
};
