// The tunnel's life: start/stop through the NetworkBackend, and its stage, which follows
// the device's handshakes. Every stage change is announced by stageChanged.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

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
  };

  TunnelService(std::unique_ptr<NetworkBackend> backend, Options options,
                QObject *parent = nullptr);

  // Removes a tunnel a previous run of the helper left behind.
  void cleanUpLeftovers();

  void initialize(const QString &name);
  // Parses and brings the tunnel up, replacing a running one; an error text on refusal
  // (nothing changed then) or failure (nothing left up).
  std::optional<QString> start(const QString &wgQuickConfig);
  void stop();
  QString stage() const { return stage_; }

 signals:
  void stageChanged(const QString &code);

 private:
  void setStage(const QString &code);
  void poll();

  std::unique_ptr<NetworkBackend> backend_;
  Options options_;
  QString stage_ = QStringLiteral("disconnected");
  bool up_ = false;
  QTimer pollTimer_{this};  // a child, so that it moves to the service's thread with it
};
