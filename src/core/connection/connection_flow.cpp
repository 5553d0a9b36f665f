/*
 * Drives one VPN connection: checks the balance and chosen node held in Pref, asks the API for a
 * service configuration, brings the WireGuard tunnel up or down, and follows the tunnel plugin's
 * stage reports into its status. start() connects signals and launches background coroutines, and
 * stop() bumps generation_ so those loops end at their next wake. Each coroutine holds a QPointer
 * to the flow and checks it after every suspension, because the flow may be destroyed meanwhile.
 * serviceLive_ records that a paid service may exist, so failures, drops and shutdown stop it
 * through PendingStops, whose outstanding stops shutDown waits for within a time limit.
 */
#include "connection/connection_flow.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <exception>

#include "connection/leak_protection.h"
#include "connection/pending_stops.h"
#include "controls/api_services.h"
#include "helpers/exception.h"
#include "helpers/pref.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_error.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {
constexpr auto kTextDelay = 400ms;
constexpr auto kAddressDelay = 3s;
constexpr auto kReconnectPause = 3s;
// A balance at or below this refuses a press; one below kLowBalanceNotice only raises a notice at
// start.
constexpr double kMinimumBalance = 0.01;
constexpr double kLowBalanceNotice = 0.1;

// Every constructed flow, added in the constructor and removed in the destructor; the *All
// functions copy it into QPointers before awaiting, since flows can be destroyed while they wait.
QList<ConnectionFlow *> &liveFlows() {
  static QList<ConnectionFlow *> flows;
  return flows;
}

// A stored number, or nothing when the text is not one.
std::optional<double> number(const QString &text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}
}  // namespace

ConnectionFlow::ConnectionFlow(std::unique_ptr<ApiServices> api,
                               std::unique_ptr<WireGuard> wireGuard, ConnectivityMonitor *monitor,
                               QObject *parent)
    : QObject(parent),
      api_(std::move(api)),
      wireGuard_(std::move(wireGuard)),
      monitor_(monitor ? monitor : ConnectivityMonitor::shared()) {
  // Cached copies of the stored values; updateText, the loops and the presses refresh them and
  // emit valuesChanged.
  selectedNodeId_ = Pref::nodeid();
  selectedNodePrice_ = Pref::nodeidprice();
  balance_ = Pref::balance();
  liveFlows().append(this);
}

ConnectionFlow::~ConnectionFlow() {
  stop();
  liveFlows().removeOne(this);
}

void ConnectionFlow::setPeriods(std::chrono::milliseconds watcher,
                                std::chrono::milliseconds balance) {
  watcherPeriod_ = watcher;
  balancePeriod_ = balance;
}

// A second start while running does nothing; the generation bump ends loops left sleeping from an
// earlier run.
void ConnectionFlow::start() {
  if (running_) return;
  running_ = true;
  ++generation_;
  // A start flag left set would make the first press take the cancel path of step 7.
  Pref::configFetchInit(false);
  // The coroutines here are started without being awaited, each continuing on its own.
  updateText();
  connections_ << connect(wireGuard_->plugin(), &TunnelPluginInterface::vpnStageSnapshot, this,
                          &ConnectionFlow::applyStage);
  refreshBalanceForever();
  if (monitor_) {
    connections_ << connect(monitor_, &ConnectivityMonitor::connectivityChanged, this,
                            &ConnectionFlow::applyConnectivity);
  }
  // An unread balance (no number yet) is not a low one.
  if (const auto b = number(Pref::balance()); b && *b < kLowBalanceNotice)
    emit notifyHook(QStringLiteral("lowBalance"));
  // No delay, no balance read, and a lookup even when a local address is already stored.
  refreshAddress(false, false, true);
  watchNodeChoice();
  wireGuard_->initializeVPN();
  // A block that outlived the last run (a crash) shows at once.
  LeakProtection::instance()->refresh(wireGuard_->plugin());
}

// Leaves the tunnel and any service as they are: only loops and signal connections end. shutDown()
// takes them down.
void ConnectionFlow::stop() {
  running_ = false;
  ++generation_;
  for (const auto &c : std::as_const(connections_)) QObject::disconnect(c);
  connections_.clear();
}

void ConnectionFlow::setStatus(ConnectionStatus s) {
  if (status_ == s) return;
  status_ = s;
  emit statusChanged();
}

QString ConnectionFlow::shownIp() const {
  return status_ == ConnectionStatus::Connected ? Pref::serverIp() : Pref::localIp();
}

QString ConnectionFlow::shownRegion() const {
  return status_ == ConnectionStatus::Connected ? Pref::serverRegion() : Pref::localRegion();
}

QCoro::Task<> ConnectionFlow::updateText() {
  QPointer<ConnectionFlow> self(this);
  co_await Delay::wait(kTextDelay);
  // Copies the stored values only if the flow survived the delay and alive() holds.
  if (!self || !self->alive()) co_return;
  self->selectedNodeId_ = Pref::nodeid();
  self->selectedNodePrice_ = Pref::nodeidprice();
  self->balance_ = Pref::balance();
  emit self->valuesChanged();
}

void ConnectionFlow::stopServiceNow() {
  // Cleared first; the stop request goes to PendingStops so shutDown can wait for it to finish.
  serviceLive_ = false;
  PendingStops::instance()->track(api_->stopService());
}

QCoro::Task<> ConnectionFlow::press() {
  QPointer<ConnectionFlow> self(this);
  // Counts presses in flight; applyStage treats a tunnel going down during a press as that press's
  // doing, not a drop.
  ++pressesRunning_;
  lastFailure_ = Failure::None;
  Failure failure = Failure::None;
  try {
    co_await pressSteps();
  } catch (const ConfigError &e) {
    // Transport errors become Network, other configuration errors Service; paths in pressSteps set
    // lastFailure_ themselves, which is kept when no exception arrives.
    failure = e.kind() == ConfigError::Kind::Transport ? Failure::Network : Failure::Service;
  } catch (const TunnelPluginError &) {
    failure = Failure::Tunnel;
  } catch (const std::exception &) {
    // The press ends where it failed; the next press resets (a start in progress is cancelled).
    failure = Failure::Service;
  }
  // A destroyed flow is left untouched.
  if (!self) co_return;
  --pressesRunning_;
  if (failure != Failure::None) lastFailure_ = failure;
}

QCoro::Task<> ConnectionFlow::pressSteps() {
  QPointer<ConnectionFlow> self(this);
  // 1–2: enough balance to start anything at all.
  const auto balance = number(Pref::balance());
  // An unreadable balance ends the press silently; likewise an unreadable price below.
  if (!balance) co_return;
  if (*balance <= kMinimumBalance) {
    const bool read = co_await api_->getBalance();
    if (!self) co_return;
    if (read) {
      balance_ = Pref::balance();
      emit valuesChanged();
    }
    // A balance still unreadable after the read counts as 0, so it is refused. Example: stored
    // 0.005, read gives 0.008, refused as low.
    if (number(Pref::balance()).value_or(0) <= kMinimumBalance) emit refused(Refusal::LowBalance);
    co_return;
  }
  // 3: a node to connect to.
  if (Pref::nodeid().isEmpty()) {
    emit refused(Refusal::NoNodeChosen);
    co_return;
  }
  // 4: the node's price, also while connected.
  const auto price = number(Pref::nodeidprice());
  if (!price) co_return;
  // The balance must exceed the price strictly: balance 0.5 with price 0.5 is refused.
  if (!(*balance > *price)) {
    emit refused(Refusal::BalanceNotEnough);
    co_return;
  }
  // 5: up already, so this press disconnects.
  const bool up = co_await wireGuard_->isConnected();
  if (!self) co_return;
  if (up) {
    co_await disconnect();
    co_return;
  }
  setStatus(ConnectionStatus::Connecting);
  // 7: a start is under way: this press cancels it.
  if (Pref::configFetchInit()) {
    setStatus(ConnectionStatus::Disconnected);
    Pref::configFetchInit(false);
    stopServiceNow();
    refreshAddress(true, false, false);
    // The disconnected stage that follows then does not count as a drop.
    disconnectAsked_ = true;
    co_await wireGuard_->stopVPN();
    co_return;
  }
  // 8: start a service and bring the tunnel up with its configuration. A machine that is to
  // be guarded is not connected unguarded: the helper must take the setting first.
  const bool guarded = co_await LeakProtection::instance()->apply(
      wireGuard_->plugin(),
      LeakProtection::serviceEntries(api_->endpoints().apiBaseUrl, api_->endpoints().ipLookupUrl));
  if (!self) co_return;
  // Protection that could not be applied refuses the press only when blocking outside the VPN is
  // asked for; otherwise the press goes on.
  if (!guarded && Pref::blockOutsideVpn()) {
    lastFailure_ = Failure::Tunnel;
    setStatus(ConnectionStatus::Disconnected);
    emit refused(Refusal::ProtectionRefused);
    co_return;
  }
  // Set before the request so a cancel or shutdown during getConfig still stops the service.
  serviceLive_ = true;  // from the start request on, a service may exist
  const QString config = co_await api_->getConfig();
  if (!self) co_return;
  // "cancel" and "fail" are answers of getConfig, not configurations.
  if (config == QLatin1String("cancel")) {
    // The pressing that cancelled it sent the stop already.
    setStatus(ConnectionStatus::Disconnected);
    co_return;
  }
  if (config == QLatin1String("fail")) {
    lastFailure_ = Failure::Service;
    setStatus(ConnectionStatus::Disconnected);
    Pref::isConnected(false);
    emit valuesChanged();
    refreshAddress(true, true, false);
    stopServiceNow();
    co_return;
  }
  const bool started = co_await wireGuard_->startVpn(config);
  if (!self) co_return;
  if (started) {
    setStatus(ConnectionStatus::Connected);
    Pref::isConnected(true);
    emit notifyHook(QStringLiteral("connected"));
    emit valuesChanged();
  } else {
    lastFailure_ = Failure::Tunnel;
    setStatus(ConnectionStatus::Disconnected);
    Pref::isConnected(false);
    refreshAddress(true, true, false);
    // A tunnel that cannot come up must not leave a paid service behind.
    stopServiceNow();
  }
}

// Status goes first, so shownIp and shownRegion switch back to the local values at once.
QCoro::Task<> ConnectionFlow::disconnect() {
  setStatus(ConnectionStatus::Disconnected);
  Pref::isConnected(false);
  stopServiceNow();
  refreshAddress(true, false, false);
  emit notifyHook(QStringLiteral("disconnected"));
  disconnectAsked_ = true;
  // While switching nodes, the tunnel stops but the leak-protection block stays up for the next
  // tunnel.
  if (switching_) {
    co_await wireGuard_->stopVPNKeepingBlock();
  } else {
    co_await wireGuard_->stopVPN();
  }
}

QCoro::Task<> ConnectionFlow::unblock() {
  QPointer<ConnectionFlow> self(this);
  TunnelPluginInterface *plugin = wireGuard_->plugin();
  // Already disconnected: the tunnel is still stopped, which is what lifts a leftover block.
  if (status_ != ConnectionStatus::Disconnected) {
    co_await disconnect();
  } else {
    disconnectAsked_ = true;
    co_await wireGuard_->stopVPN();
  }
  if (self) co_await LeakProtection::instance()->refresh(plugin);
}

void ConnectionFlow::applyStage(VpnStage stage) {
  // Every stage report refreshes leak protection first.
  LeakProtection::instance()->refresh(wireGuard_->plugin());
  switch (stage) {
    case VpnStage::connected:
      disconnectAsked_ = false;
      setStatus(ConnectionStatus::Connected);
      Pref::isConnected(true);
      break;
    case VpnStage::disconnected: {
      // Not asked for by a press or a disconnect, and no press is bringing a tunnel up.
      const bool dropped = !disconnectAsked_ && pressesRunning_ == 0;
      const bool wasUp = status_ != ConnectionStatus::Disconnected;
      disconnectAsked_ = false;
      setStatus(ConnectionStatus::Disconnected);
      Pref::isConnected(false);
      refreshAddress(true, true, false);
      // A tunnel that went down by itself leaves its service running, and the next start
      // would overwrite the only record of it: stop it now.
      if (dropped && serviceLive_) stopServiceNow();
      if (dropped && wasUp) emit notifyHook(QStringLiteral("lost"));
      break;
    }
    default:
      // Any other stage counts as a tunnel coming up.
      setStatus(ConnectionStatus::Connecting);
      break;
  }
  emit valuesChanged();
}

void ConnectionFlow::applyConnectivity(const ConnectivitySet &kinds) {
  // Repeated identical sets are ignored; the first report always passes.
  if (haveKinds_ && kinds == lastKinds_) return;
  haveKinds_ = true;
  lastKinds_ = kinds;
  if (connectivityRule_.lookupAfter(kinds)) refreshAddress(false, false, true);
}

// `wait` adds a 3 s delay, `withBalance` also reads the balance, `always` looks the address up
// even when a local one is stored.
QCoro::Task<> ConnectionFlow::refreshAddress(bool wait, bool withBalance, bool always) {
  QPointer<ConnectionFlow> self(this);
  if (wait) co_await Delay::wait(kAddressDelay);
  if (!self) co_return;
  if (self->alive()) emit self->valuesChanged();
  if (!Pref::localIp().isEmpty() && !always) co_return;
  const bool found = co_await self->api_->fetchIpAddress();
  if (!self) co_return;
  if (withBalance) {
    co_await self->api_->getBalance();
    if (!self) co_return;
  }
  // The balance copy is taken only when the address lookup succeeded.
  if (found && self->alive()) {
    self->balance_ = Pref::balance();
    emit self->valuesChanged();
  }
}

QCoro::Task<> ConnectionFlow::watchNodeChoice() {
  QPointer<ConnectionFlow> self(this);
  const int generation = generation_;
  // Captures self and generation by reference; both live in the coroutine frame, so they outlive
  // every call of the lambda.
  auto current = [&] { return self && self->running_ && self->generation_ == generation; };
  while (current()) {
    co_await Delay::wait(self->watcherPeriod_);
    if (!current()) co_return;
    if (!Pref::isChooseSelected()) continue;
    // The flag is consumed before pressing, so one choice triggers one reconnect.
    Pref::isChooseSelected(false);
    self->selectedNodeId_ = Pref::nodeid();
    self->selectedNodePrice_ = Pref::nodeidprice();
    emit self->valuesChanged();
    if (self->status_ != ConnectionStatus::Disconnected) {
      // The block of leak protection stays between the two tunnels.
      self->switching_ = true;
      // Up or starting, this first press disconnects (step 5) or cancels (step 7); after the pause
      // the second press connects to the new node. Presses are not awaited.
      self->press();
      co_await Delay::wait(kReconnectPause);
      if (!current()) co_return;
      self->switching_ = false;
    }
    self->press();
  }
}

QCoro::Task<> ConnectionFlow::refreshBalanceForever() {
  QPointer<ConnectionFlow> self(this);
  const int generation = generation_;
  auto current = [&] { return self && self->running_ && self->generation_ == generation; };
  while (current()) {
    co_await Delay::wait(self->balancePeriod_);
    if (!current()) co_return;
    // The cached balance is copied even if this read failed.
    co_await self->api_->getBalance();
    if (!current()) co_return;
    self->balance_ = Pref::balance();
    emit self->valuesChanged();
  }
}

QCoro::Task<bool> ConnectionFlow::shutDown(std::chrono::milliseconds limit) {
  QPointer<ConnectionFlow> self(this);
  QDeadlineTimer deadline(limit, Qt::PreciseTimer);
  stop();
  if (pressesRunning_ > 0) {
    // Presses are polled every 50 ms until none is left or the deadline passes.
    Pref::configFetchInit(false);  // a start under way gives up at its next poll
    while (self && self->pressesRunning_ > 0 && !deadline.hasExpired()) co_await Delay::wait(50ms);
  }
  if (!self) co_return false;
  // A start that got through while the window was closing: take it down again.
  if (status_ == ConnectionStatus::Connected && serviceLive_) {
    co_await disconnect();
  } else if (serviceLive_) {
    stopServiceNow();
  }
  // The result is waitUntilDone's for the time left, clamped to 0 once the deadline has passed; a
  // destroyed flow gives false.
  co_return co_await PendingStops::instance()->waitUntilDone(
      std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

// Each flow gets the whole limit, not a shared one, and a flow still not disconnected after
// shutDown is disconnected; shutDown's result is ignored.
QCoro::Task<> ConnectionFlow::disconnectAll(std::chrono::milliseconds limit) {
  const QList<QPointer<ConnectionFlow>> flows(liveFlows().cbegin(), liveFlows().cend());
  for (const QPointer<ConnectionFlow> &flow : flows) {
    if (!flow) continue;
    co_await flow->shutDown(limit);
    if (flow && flow->status_ != ConnectionStatus::Disconnected) co_await flow->disconnect();
  }
}

QCoro::Task<bool> ConnectionFlow::shutDownAll(std::chrono::milliseconds limit) {
  // One deadline for all flows: each shutDown gets only the time left, and a final wait covers all
  // stops still pending.
  QDeadlineTimer deadline(limit, Qt::PreciseTimer);
  const QList<QPointer<ConnectionFlow>> flows(liveFlows().cbegin(), liveFlows().cend());
  for (const QPointer<ConnectionFlow> &flow : flows) {
    if (flow)
      co_await flow->shutDown(
          std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
  }
  co_return co_await PendingStops::instance()->waitUntilDone(
      std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}
