/*
 * Runs one WireGuard tunnel through a NetworkBackend and, when a Firewall is given, keeps leak
 * protection in step with it. start parses the configuration, begins the connected firewall
 * policy, tears down any old device and brings the new one up with a step the backend can call to
 * finish the firewall. On failure the machine is re-blocked or the table lifted, depending on
 * whether it was protected before. A poll timer then follows the device and its latest handshake
 * through connecting, connected and reconnect, and takes the tunnel down if the device disappears.
 */
#include "tunnel_service.h"

#include <QDateTime>

namespace {
// While the first handshake is awaited, "connected" should follow it closely.
constexpr std::chrono::milliseconds kConnectingPoll{50};

// Reads back the text parseTunnelConfig stored, e.g. "[fd00::1]:443" gives fd00::1 and port 443;
// text it cannot read gives nullopt, and that peer adds no endpoint to the firewall policy.
std::optional<HostPort> hostPort(const QString &endpoint) {
  const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
  QString host = endpoint.left(colon);
  if (host.startsWith(QLatin1Char('['))) host = host.mid(1, host.size() - 2);
  bool ok = false;
  const uint port = endpoint.mid(colon + 1).toUInt(&ok);
  const QHostAddress address(host);
  if (colon <= 0 || !ok || port == 0 || port > 65535 || address.isNull()) return std::nullopt;
  return HostPort{address, quint16(port)};
}
}  // namespace

TunnelService::TunnelService(std::unique_ptr<NetworkBackend> backend, Options options,
                             std::unique_ptr<Firewall> firewall, QObject *parent)
    : QObject(parent),
      backend_(std::move(backend)),
      options_(std::move(options)),
      firewall_(std::move(firewall)) {
  pollTimer_.setInterval(options_.pollInterval);
  connect(&pollTimer_, &QTimer::timeout, this, &TunnelService::poll);
}

// A recorded table in any mode but Off restores protection_ from the record, so later blocks and
// setProtection calls keep its LAN choice and service addresses.
void TunnelService::cleanUpLeftovers() {
  // Blocked before the old tunnel goes, so nothing slips out meanwhile.
  if (firewall_) {
    if (const auto recorded = firewall_->recorded();
        recorded && recorded->mode != FirewallMode::Off) {
      protection_ = {true, recorded->allowLan, recorded->services};
      qWarning("an earlier run left leak protection on: traffic stays blocked until a stop");
      block();
    }
  }
  backend_->tearDown(options_.iface);
}

void TunnelService::initialize(const QString &name) {
  qInfo("service prepared: %s", qPrintable(name.left(200)));
}

// Repeats are dropped, so stageChanged fires only on a real change and poll can set the same stage
// on every tick.
void TunnelService::setStage(const QString &code) {
  if (stage_ == code) return;
  stage_ = code;
  qInfo("stage: %s", qPrintable(code));
  emit stageChanged(code);
}

FirewallPolicy TunnelService::connectedPolicy(const TunnelConfig &config) const {
  FirewallPolicy policy;
  policy.mode = FirewallMode::Connected;
  policy.table = options_.firewallTable;
  policy.iface = options_.iface;
  policy.mark = options_.fwmark;
  policy.dns = config.dns;
  policy.allowLan = protection_.allowLan;
  // Unused while connected, but recorded: a run that finds this table after a crash blocks
  // with them.
  policy.services = protection_.services;
  for (const PeerConfig &peer : config.peers) {
    if (!peer.endpoint) continue;
    if (const auto endpoint = hostPort(*peer.endpoint)) policy.endpoints.append(*endpoint);
  }
  return policy;
}

std::optional<QString> TunnelService::applyFirewall(const FirewallPolicy &policy) {
  if (auto error = firewall_->begin(policy)) return error;
  return finishFirewall();
}

// Reached from applyFirewall or from the backend during bring-up; protectionChanged is emitted
// only when the mode name differs from the last one announced, whether or not finish failed.
std::optional<QString> TunnelService::finishFirewall() {
  auto error = firewall_->finish();
  const QString state = protectionState();
  if (state != announcedProtection_) {
    announcedProtection_ = state;
    emit protectionChanged(state);
  }
  return error;
}

void TunnelService::block() {
  FirewallPolicy policy;
  policy.mode = FirewallMode::Blocked;
  policy.table = options_.firewallTable;
  policy.allowLan = protection_.allowLan;
  policy.services = protection_.services;
  // A block already in place keeps the addresses it began with.
  if (firewall_->mode() == FirewallMode::Blocked) policy.services = firewall_->policy().services;
  if (auto error = applyFirewall(policy)) qCritical("cannot block: %s", qPrintable(*error));
}

void TunnelService::liftBlock() {
  if (auto error = applyFirewall({FirewallMode::Off, options_.firewallTable})) {
    qCritical("cannot remove the firewall table: %s", qPrintable(*error));
  }
}

std::optional<QString> TunnelService::start(const QString &wgQuickConfig) {
  const auto parsed = parseTunnelConfig(wgQuickConfig);
  if (const auto *error = std::get_if<ConfigError>(&parsed)) {
    qWarning("configuration refused: %s", qPrintable(error->message));
    return error->message;
  }
  const TunnelConfig &config = std::get<TunnelConfig>(parsed);
  const bool protecting = firewall_ && protection_.on;
  // Whether a tunnel failing here leaves the machine blocked: only once it was protected.
  const bool wasProtected = protecting && firewall_->mode() != FirewallMode::Off;
  pollTimer_.stop();
  setStage(QStringLiteral("prepare"));
  // The new tunnel's rules stand before it has peers: its handshake is never blocked, and
  // nothing leaves beside it once it routes. nft runs while the device starts.
  if (protecting) {
    connected_ = connectedPolicy(config);
    if (auto error = firewall_->begin(connected_)) {
      qWarning("%s", qPrintable(*error));
      if (up_) takeDown(wasProtected);
      setStage(QStringLiteral("disconnected"));
      return QStringLiteral("leak protection could not be set up");
    }
  }
  if (up_) backend_->tearDown(options_.iface);
  up_ = false;
  std::optional<QString> firewallError;
  // Captured by reference, so finishFirewall's own error lands in firewallError for the log below,
  // while the backend and the caller get only a fixed message.
  const NetworkBackend::Step firewallReady = [&]() -> std::optional<QString> {
    if (protecting) firewallError = finishFirewall();
    return firewallError
               ? std::optional<QString>(QStringLiteral("leak protection could not be set up"))
               : std::nullopt;
  };
  auto error = backend_->bringUp(options_.iface, config, firewallReady);
  if (protecting && !error) error = firewallReady();  // a device that never asked
  if (error) {
    if (firewallError) qWarning("%s", qPrintable(*firewallError));
    qWarning("tunnel did not come up: %s", qPrintable(*error));
    if (protecting) {
      // If bringUp failed before calling the step, the policy begun above is finished here, before
      // block or liftBlock applies the final state.
      finishFirewall();
      wasProtected ? block() : liftBlock();
    }
    setStage(QStringLiteral("disconnected"));
    return error;
  }
  // Set even without protection, so that setProtection turning it on while up_ applies this
  // tunnel's policy.
  connected_ = connectedPolicy(config);
  up_ = true;
  setStage(QStringLiteral("connecting"));
  // The shorter interval is used so a long pollInterval does not delay the connected stage; poll
  // restores pollInterval at the first fresh handshake.
  pollTimer_.start(std::min(kConnectingPoll, options_.pollInterval));
  poll();
  return std::nullopt;
}

// stop passes the caller's choice and poll passes true; a block happens only while protection is
// on, and a firewall already Off is left untouched.
void TunnelService::takeDown(bool keepBlocked) {
  pollTimer_.stop();
  setStage(QStringLiteral("disconnecting"));
  if (firewall_ && firewall_->mode() != FirewallMode::Off) {
    // Blocked before the tunnel goes, so that its routes going leave no gap.
    protection_.on &&keepBlocked ? block() : liftBlock();
  }
  backend_->tearDown(options_.iface);
  up_ = false;
  setStage(QStringLiteral("disconnected"));
}

void TunnelService::stop(bool keepBlocked) { takeDown(keepBlocked); }

// E.g. turning protection on while disconnected and unblocked only stores the settings, and the
// rules come with the next start; while up, connected_ is reapplied with the new LAN choice.
std::optional<QString> TunnelService::setProtection(const Protection &protection) {
  if (!firewall_) return QStringLiteral("leak protection is not available");
  const FirewallMode mode = firewall_->mode();
  const QList<ServiceAddress> known = protection_.services;
  protection_ = protection;
  // Names are not looked up while blocked: the addresses known before stay.
  if (protection.services.isEmpty() && mode == FirewallMode::Blocked) protection_.services = known;
  std::optional<QString> error;
  if (!protection.on) {
    if (mode != FirewallMode::Off)
      error = applyFirewall({FirewallMode::Off, options_.firewallTable});
  } else if (mode == FirewallMode::Blocked) {
    block();
  } else if (up_) {
    connected_.allowLan = protection.allowLan;
    error = applyFirewall(connected_);
  }
  qInfo("leak protection %s%s", protection.on ? "on" : "off",
        protection.on && protection.allowLan ? ", local network allowed" : "");
  return error;
}

QString TunnelService::protectionState() const {
  return firewallModeName(firewall_ ? firewall_->mode() : FirewallMode::Off);
}

void TunnelService::poll() {
  if (!up_) return;
  if (!backend_->isAlive(options_.iface)) {
    qWarning("the WireGuard device went away");
    takeDown(true);  // lost without a stop: a protected machine stays blocked
    return;
  }
  const auto newest = backend_->latestHandshake(options_.iface);
  // No value or 0 means no handshake yet, so the stage stays as it is.
  if (!newest || *newest == 0) return;
  // The age in seconds is compared to the timeout's count: with a count of 180 and a handshake 200
  // s old, a connected tunnel moves to reconnect, while one still connecting stays there.
  const qint64 age = QDateTime::currentSecsSinceEpoch() - *newest;
  const bool fresh = age <= options_.handshakeTimeout.count();
  if (fresh) {
    setStage(QStringLiteral("connected"));
    pollTimer_.setInterval(options_.pollInterval);
  } else if (stage_ == QLatin1String("connected")) {
    setStage(QStringLiteral("reconnect"));
  }
}
