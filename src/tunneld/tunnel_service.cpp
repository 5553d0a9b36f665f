#include "tunnel_service.h"

#include <QDateTime>

namespace {
// While the first handshake is awaited, "connected" should follow it closely.
constexpr std::chrono::milliseconds kConnectingPoll{50};
}  // namespace

TunnelService::TunnelService(std::unique_ptr<NetworkBackend> backend, Options options,
                             QObject *parent)
    : QObject(parent), backend_(std::move(backend)), options_(std::move(options)) {
  pollTimer_.setInterval(options_.pollInterval);
  connect(&pollTimer_, &QTimer::timeout, this, &TunnelService::poll);
}

void TunnelService::cleanUpLeftovers() { backend_->tearDown(options_.iface); }

void TunnelService::initialize(const QString &name) {
  qInfo("service prepared: %s", qPrintable(name.left(200)));
}

void TunnelService::setStage(const QString &code) {
  if (stage_ == code) return;
  stage_ = code;
  qInfo("stage: %s", qPrintable(code));
  emit stageChanged(code);
}

std::optional<QString> TunnelService::start(const QString &wgQuickConfig) {
  const auto parsed = parseTunnelConfig(wgQuickConfig);
  if (const auto *error = std::get_if<ConfigError>(&parsed)) {
    qWarning("configuration refused: %s", qPrintable(error->message));
    return error->message;
  }
  pollTimer_.stop();
  setStage(QStringLiteral("prepare"));
  if (up_) backend_->tearDown(options_.iface);
  up_ = false;
  if (auto error = backend_->bringUp(options_.iface, std::get<TunnelConfig>(parsed))) {
    qWarning("tunnel did not come up: %s", qPrintable(*error));
    setStage(QStringLiteral("disconnected"));
    return error;
  }
  up_ = true;
  setStage(QStringLiteral("connecting"));
  pollTimer_.start(std::min(kConnectingPoll, options_.pollInterval));
  poll();
  return std::nullopt;
}

void TunnelService::stop() {
  pollTimer_.stop();
  setStage(QStringLiteral("disconnecting"));
  backend_->tearDown(options_.iface);
  up_ = false;
  setStage(QStringLiteral("disconnected"));
}

void TunnelService::poll() {
  if (!up_) return;
  if (!backend_->isAlive(options_.iface)) {
    qWarning("the WireGuard device went away");
    stop();
    return;
  }
  const auto newest = backend_->latestHandshake(options_.iface);
  if (!newest || *newest == 0) return;
  const qint64 age = QDateTime::currentSecsSinceEpoch() - *newest;
  const bool fresh = age <= options_.handshakeTimeout.count();
  if (fresh) {
    setStage(QStringLiteral("connected"));
    pollTimer_.setInterval(options_.pollInterval);
  } else if (stage_ == QLatin1String("connected")) {
    setStage(QStringLiteral("reconnect"));
  }
}
