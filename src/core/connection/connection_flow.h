// The connection flow that every front end shares (window, tray, command line): the checks
// before a start, the paid service start through the account client, the tunnel start and
// stop, the tunnel's stage events, the address and balance it shows, and the watcher that
// connects to a newly chosen node. It never shows anything itself: it tells what to show
// through its signals and properties. Windowless; tests drive it against the real parts.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>

#include "connection/connection_status.h"
#include "connection/connectivity_rule.h"
#include "platform/connectivity.h"
#include "tunnel_plugin/vpn_stage.h"

class ApiServices;
class WireGuard;

class ConnectionFlow : public QObject {
  Q_OBJECT
 public:
  // Why a press did not connect, for the front end to show.
  // ProtectionRefused: the user wants leak protection and the helper could not turn it on.
  enum class Refusal { LowBalance, BalanceNotEnough, NoNodeChosen, ProtectionRefused };
  Q_ENUM(Refusal)
  // Why the last press that tried a start ended without a tunnel (a command line's exit code).
  enum class Failure { None, Network, Tunnel, Service };

  // Owns both. `monitor` nullptr: the program's shared connectivity monitor.
  ConnectionFlow(std::unique_ptr<ApiServices> api, std::unique_ptr<WireGuard> wireGuard,
                 ConnectivityMonitor *monitor = nullptr, QObject *parent = nullptr);
  ~ConnectionFlow() override;

  // What the opening of the home screen starts: stage events, connectivity, the first
  // address lookup, the balance refresher and the node-choice watcher. stop() ends them.
  void start();
  void stop();

  // The connect button: connects, disconnects when the tunnel is up, cancels a start that
  // is under way. Errors of the account client or the tunnel end the press silently.
  QCoro::Task<> press();
  // Stops the tunnel; the service's stop request goes out 3 s later without being waited for.
  QCoro::Task<> disconnect();
  // Lifts a block of leak protection: disconnects, or stops the helper's tunnel when there
  // is nothing to disconnect.
  QCoro::Task<> unblock();
  // Applies one stage of the tunnel.
  void applyStage(VpnStage stage);
  // Takes one reported set of connections.
  void applyConnectivity(const ConnectivitySet &kinds);
  // Looks the public address up again (after `wait`, with the balance when `withBalance`);
  // a known local address only when `always`.
  QCoro::Task<> refreshAddress(bool wait, bool withBalance, bool always);

  // Before the program ends: cancels a start under way and stops any service this run
  // started and has not stopped (the tunnel of a start that got through comes down too).
  // Completes when the stop requests are through or `limit` has passed.
  QCoro::Task<bool> shutDown(std::chrono::milliseconds limit);
  // The same for every flow that exists, then waits for every pending stop request.
  static QCoro::Task<bool> shutDownAll(std::chrono::milliseconds limit);
  // Every flow stops its work, takes its tunnel down and stops its service (signing out).
  static QCoro::Task<> disconnectAll(std::chrono::milliseconds limit);

  ConnectionStatus status() const { return status_; }
  QString statusText() const { return connectionStatusText(status_); }
  // The values shown: "--" / "0" placeholders are the front end's.
  QString selectedNodeId() const { return selectedNodeId_; }
  QString selectedNodePrice() const { return selectedNodePrice_; }
  QString balance() const { return balance_; }
  // The address and region shown: the server's while connected, the machine's otherwise.
  QString shownIp() const;
  QString shownRegion() const;
  // True while a press runs (the spinner's and the tray's cue).
  bool pressRunning() const { return pressesRunning_ > 0; }

  Failure lastFailure() const { return lastFailure_; }

  // Tests: the periods of the node watcher (1 s) and the balance refresher (120 s).
  void setPeriods(std::chrono::milliseconds watcher, std::chrono::milliseconds balance);

 signals:
  void statusChanged();
  // Anything shown changed: balance, node, price, address, region.
  void valuesChanged();
  void refused(ConnectionFlow::Refusal why);
  // Moments a notification may tell of: "connected", "disconnected", "lost" (the tunnel went
  // down without a press), "lowBalance" (below 0.1 when the flow starts).
  void notifyHook(const QString &event);

 private:
  QCoro::Task<> pressSteps();
  QCoro::Task<> watchNodeChoice();
  QCoro::Task<> refreshBalanceForever();
  QCoro::Task<> updateText();
  void setStatus(ConnectionStatus s);
  void stopServiceNow();
  bool alive() const { return running_; }

  std::unique_ptr<ApiServices> api_;
  std::unique_ptr<WireGuard> wireGuard_;
  QPointer<ConnectivityMonitor> monitor_;
  ConnectivityRule connectivityRule_;
  ConnectivitySet lastKinds_;
  bool haveKinds_ = false;

  ConnectionStatus status_ = ConnectionStatus::Disconnected;
  QString selectedNodeId_;
  QString selectedNodePrice_;
  QString balance_;
  bool running_ = false;
  int generation_ = 0;  // a stop() ends the loops of the start() before it
  int pressesRunning_ = 0;
  bool disconnectAsked_ = false;  // the coming stage "disconnected" was asked for
  bool switching_ = false;        // the watcher's disconnect before it connects elsewhere
  bool serviceLive_ = false;      // a service this run started has not been stopped
  Failure lastFailure_ = Failure::None;
  std::chrono::milliseconds watcherPeriod_{1000};
  std::chrono::milliseconds balancePeriod_{120000};
  QList<QMetaObject::Connection> connections_;
};
