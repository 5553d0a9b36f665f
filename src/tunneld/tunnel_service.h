// The tunnel's life: start/stop through the NetworkBackend, and its stage, which follows
// the device's handshakes. Every stage change is announced by stageChanged. With leak
// protection on, the Firewall follows it: connected while a tunnel runs, blocked when one
// is lost without a stop or a stop keeps the block, off after a plain stop.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include "firewall.h"
#include "network_backend.h"

class TunnelService : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString iface = QStringLiteral("pellora0");
    // No handshake for longer than this reads as "reconnect". WireGuard renews the
    // session every 120 s under traffic and throws it away after 180 s (REJECT_AFTER_TIME).
    std::chrono::seconds handshakeTimeout{180};
    std::chrono::milliseconds pollInterval{1000};
    QString firewallTable = QStringLiteral("pellora");
    quint32 fwmark = 0;  // the mark the device gives its own packets
  };

  struct Protection {
    bool on = false;
    bool allowLan = false;
    QList<ServiceAddress> services;  // reachable while blocked
  };

  // `firewall` nullptr: no leak protection (setProtection refuses).
  TunnelService(std::unique_ptr<NetworkBackend> backend, Options options,
                std::unique_ptr<Firewall> firewall = nullptr, QObject *parent = nullptr);

  // Removes a tunnel a previous run of the helper left behind. A table it left stays, as a
  // block: only a stop or protection turned off lifts it.
  void cleanUpLeftovers();

  void initialize(const QString &name);
  // Parses and brings the tunnel up, replacing a running one; an error text on refusal
  // (nothing changed then) or failure (nothing left up).
  std::optional<QString> start(const QString &wgQuickConfig);
  // `keepBlocked`: with protection on the table stays, blocking (a switch to another node).
  void stop(bool keepBlocked = false);
  QString stage() const { return stage_; }

  // Takes effect at once on a table in place; an error text when nft failed.
  std::optional<QString> setProtection(const Protection &protection);
  // "off", "blocked" or "connected".
  QString protectionState() const;
  // The service addresses a block lets through (or would, if one began now), with their names.
  QList<ServiceAddress> reachable() const { return protection_.services; }

 signals:
  void stageChanged(const QString &code);
  void protectionChanged(const QString &state);

 private:
  void setStage(const QString &code);
  void poll();
  void takeDown(bool keepBlocked);
  std::optional<QString> applyFirewall(const FirewallPolicy &policy);
  std::optional<QString> finishFirewall();
  void block();
  void liftBlock();

  FirewallPolicy connectedPolicy(const TunnelConfig &config) const;

  std::unique_ptr<NetworkBackend> backend_;
  Options options_;
  std::unique_ptr<Firewall> firewall_;
  Protection protection_;
  FirewallPolicy connected_;  // the policy of the tunnel that runs
  QString announcedProtection_ = QStringLiteral("off");
  QString stage_ = QStringLiteral("disconnected");
  bool up_ = false;
  QTimer pollTimer_{this};  // a child, so that it moves to the service's thread with it
};
