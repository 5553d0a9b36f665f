/*
 * Drives the tunnel through the plug-in, which defaults to the program's registered one. Each
 * operation awaits a single plug-in call, and every operation except isConnected turns any
 * std::exception into false. startVpn first reads the Peer Endpoint from the config and stores it
 * in endpoint_. It skips the plug-in when the config has none.
 */
#include "services/wireguard.h"

#include <QCoroSignal>
#include <QHash>
#include <QStringList>

#include "tunnel_plugin/tunnel_plugin.h"

WireGuard::WireGuard(TunnelPluginInterface *plugin, QObject *parent)
    : QObject(parent),
      plugin_(plugin ? plugin : TunnelPlugin::instance()),
      name_(QString::fromLatin1(kServiceName)) {}

QCoro::Task<bool> WireGuard::initializeVPN() {
  try {
    co_await plugin_->initialize(name_);
    co_return true;
  } catch (const std::exception &) {
    co_return false;
  }
}

std::optional<QString> WireGuard::peerEndpoint(const QString &config) {
  static const QString kSeparator = QStringLiteral(" = ");
  QString section;
  QHash<QString, QString> peer;
  for (const QString &rawLine : config.split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    // A header such as "[Peer]" switches the current section to "Peer"; every following key line
    // belongs to it.
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
      section = line.mid(1, line.size() - 2);
      continue;
    }
    if (line.isEmpty() || !line.contains(kSeparator)) continue;
    const QStringList parts = line.split(kSeparator);
    // A value that itself contains " = " splits into three or more parts and is skipped.
    if (parts.size() != 2) continue;
    // insert overwrites an earlier key, so the last Peer section's Endpoint wins.
    if (section == QLatin1String("Peer")) peer.insert(parts[0].trimmed(), parts[1].trimmed());
  }
  const auto it = peer.constFind(QStringLiteral("Endpoint"));
  if (it == peer.constEnd()) return std::nullopt;
  return *it;
}

QCoro::Task<bool> WireGuard::startVpn(QString config) {
  endpoint_ = peerEndpoint(config);
  if (!endpoint_) co_return false;
  try {
    co_await plugin_->startVpn(*endpoint_, config, QString::fromLatin1(kTunnelName));
    co_return true;
  } catch (const std::exception &) {
    co_return false;
  }
}

QCoro::Task<bool> WireGuard::stopVPN() {
  try {
    co_await plugin_->stopVpn();
    co_return true;
  } catch (const std::exception &) {
    co_return false;
  }
}

QCoro::Task<bool> WireGuard::stopVPNKeepingBlock() {
  try {
    co_await plugin_->stopVpnKeepingBlock();
    co_return true;
  } catch (const std::exception &) {
    co_return false;
  }
}

// Nothing is caught here, so a failed plug-in call reaches the caller as an exception.
QCoro::Task<bool> WireGuard::isConnected() { co_return co_await plugin_->isConnected(); }

QCoro::AsyncGenerator<VpnStage> WireGuard::streamStage() {
  return qCoroSignalListener(plugin_, &TunnelPluginInterface::vpnStageSnapshot);
}
