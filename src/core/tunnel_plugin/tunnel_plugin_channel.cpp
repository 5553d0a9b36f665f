/*
 * Implements the plug-in client over the helper's socket. Each request method builds compact JSON
 * arguments, and call() opens a fresh LineConnection on the "/wgcontrol" channel, sends one line
 * with a new id, and reads lines until the answer with that id arrives. An "error" member is
 * thrown as TunnelPluginError. The stage stream is separate: connecting a listener to
 * vpnStageSnapshot queues listenToStages, which opens one QLocalSocket, sends the "/wgstage"
 * handshake and turns each "event" line into a signal. Losing that socket schedules a retry.
 * stageWanted_, stageOpen_ and stageSocket_ are the state that every stage handler checks before
 * it acts.
 */
#include "tunnel_plugin/tunnel_plugin_channel.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>

#include "tunnel_plugin/line_connection.h"
#include "tunnel_plugin/tunnel_plugin_error.h"
#include "util/delay.h"

namespace {
struct TextEntry {
  const char *key;
  QString value;
};

// A JSON object text whose keys keep the given order (QJsonObject would sort them).
QByteArray orderedTextMap(std::initializer_list<TextEntry> entries) {
  // A size above 1 means an entry already follows the brace, so commas go only between entries,
  // e.g. {"a":"x","b":"y"}. No entries gives "{}".
  QByteArray out = "{";
  for (const auto &entry : entries) {
    if (out.size() > 1) out += ',';
    out += jsonQuoted(QString::fromLatin1(entry.key)) + ':' + jsonQuoted(entry.value);
  }
  return out + '}';
}

// Built outside the coroutines: GCC 12 cannot hold an initializer list in a coroutine frame.
QByteArray initializeArguments(const QString &name) {
  return orderedTextMap({{"localizedDescription", name}, {"win32ServiceName", name}});
}

QByteArray startArguments(const QString &serverAddress, const QString &wgQuickConfig,
                          const QString &providerBundleIdentifier) {
  return orderedTextMap({{"serverAddress", serverAddress},
                         {"wgQuickConfig", wgQuickConfig},
                         {"providerBundleIdentifier", providerBundleIdentifier}});
}
// The services are joined by commas, e.g. ["a:443","b:80"] gives "a:443,b:80". An empty list gives
// an empty text.
QByteArray protectionArguments(bool on, bool allowLan, const QStringList &services) {
  return orderedTextMap(
      {{"protection", on ? QStringLiteral("on") : QStringLiteral("off")},
       {"localNetwork", allowLan ? QStringLiteral("allow") : QStringLiteral("block")},
       {"services", services.join(QLatin1Char(','))}});
}

QByteArray keepBlockedArguments() {
  return orderedTextMap({{"keepBlocked", QStringLiteral("true")}});
}
}  // namespace

TunnelPluginChannel::TunnelPluginChannel(QString socketPath, QString pluginId, QObject *parent)
    : TunnelPluginInterface(parent),
      socketPath_(std::move(socketPath)),
      pluginId_(std::move(pluginId)) {
  // The retry timer reopens the stage socket after a loss. Both timers are precise so that
  // intervals scaled by Delay keep their length.
  stageRetryTimer_.setSingleShot(true);
  Delay::makePrecise(stageRetryTimer_);
  Delay::makePrecise(stageHandshakeTimer_);
  connect(&stageRetryTimer_, &QTimer::timeout, this, &TunnelPluginChannel::openStageSocket);
  stageHandshakeTimer_.setSingleShot(true);
  // Aborts a stage socket whose helper has not answered the handshake within callTimeout_.
  connect(&stageHandshakeTimer_, &QTimer::timeout, this, [this] {
    if (stageSocket_) stageSocket_->abort();
  });
}

TunnelPluginChannel::~TunnelPluginChannel() {
  // Cleared first so nothing that runs during teardown reopens the stream. The socket's signals
  // are cut so that onStageLost does not run on an object being destroyed.
  stageWanted_ = false;
  if (stageSocket_) {
    stageSocket_->disconnect(this);
    stageSocket_->abort();
  }
}

QCoro::Task<QJsonValue> TunnelPluginChannel::call(QString method, QByteArray argumentsJson) {
  // Everything this call needs is copied first: the object may go while we wait.
  const QDeadlineTimer deadline(callTimeout_);
  // Ids start at 1 and grow with each call on this object. The answer is recognised by its id.
  const qint64 id = ++nextId_;
  const QString socketPath = socketPath_;
  const QString channel = pluginId_ + QStringLiteral("/wgcontrol");

  LineConnection connection;
  co_await connection.open(socketPath, channel, deadline);
  connection.writeLine("{\"id\":" + QByteArray::number(id) + ",\"method\":" + jsonQuoted(method) +
                       ",\"arguments\":" + argumentsJson + "}");
  for (;;) {
    const QJsonObject answer = co_await connection.readObject(deadline);
    // An answer without an id reads as -1 and cannot match, because ids start at 1. Such lines are
    // skipped until the deadline ends the read.
    if (answer.value("id").toInteger(-1) != id) continue;  // not ours: keep waiting
    if (answer.contains("error")) {
      const QJsonObject error = answer.value("error").toObject();
      // Both values go through toVariant().toString(), so a numeric code such as 5 still becomes
      // the text "5".
      throw TunnelPluginError(error.value("code").toVariant().toString(),
                              error.value("message").toVariant().toString());
    }
    // A missing "result" is an undefined value, which each decoder reads as its fallback:
    // disconnected, off or an empty list.
    co_return answer.value("result");
  }
}

QCoro::Task<> TunnelPluginChannel::initialize(QString name) {
  co_await call("initialize", initializeArguments(name));
}

QCoro::Task<> TunnelPluginChannel::startVpn(QString serverAddress, QString wgQuickConfig,
                                            QString providerBundleIdentifier) {
  co_await call("start", startArguments(serverAddress, wgQuickConfig, providerBundleIdentifier));
}

// The text "null" is sent as the literal JSON value of "arguments".
QCoro::Task<> TunnelPluginChannel::stopVpn() { co_await call("stop", "null"); }

QCoro::Task<VpnStage> TunnelPluginChannel::stage() {
  co_return decodePolledStage(co_await call("stage", "null"));
}

QCoro::Task<> TunnelPluginChannel::stopVpnKeepingBlock() {
  co_await call("stop", keepBlockedArguments());
}

QCoro::Task<> TunnelPluginChannel::setProtection(bool on, bool allowLan, QStringList services) {
  co_await call("setProtection", protectionArguments(on, allowLan, services));
}

QCoro::Task<ProtectionState> TunnelPluginChannel::protection() {
  co_return decodeProtectionState(co_await call("protection", "null"));
}

QCoro::Task<QList<PinnedHost>> TunnelPluginChannel::reachable() {
  co_return decodeReachable(co_await call("reachable", "null"));
}

void TunnelPluginChannel::connectNotify(const QMetaMethod &signal) {
  // Only a connection to vpnStageSnapshot opens the stream. Other signals do not.
  if (signal == QMetaMethod::fromSignal(&TunnelPluginInterface::vpnStageSnapshot)) {
    // connectNotify may run inside connect(); open the socket from the event loop.
    QMetaObject::invokeMethod(this, &TunnelPluginChannel::listenToStages, Qt::QueuedConnection);
  }
}

void TunnelPluginChannel::listenToStages() {
  // Each listener that connects queues a call here, but only the first call opens the stream.
  if (stageWanted_) return;
  stageWanted_ = true;
  openStageSocket();
}

void TunnelPluginChannel::openStageSocket() {
  // Does nothing when a socket already exists or when the stream is no longer wanted.
  if (!stageWanted_ || stageSocket_) return;
  auto *socket = new QLocalSocket(this);
  stageSocket_ = socket;
  connect(socket, &QLocalSocket::connected, this, [this, socket] {
    socket->write("{\"channel\":" + jsonQuoted(pluginId_ + QStringLiteral("/wgstage")) + "}\n");
    // The handshake timer starts only after the connect succeeds, so the time spent connecting
    // does not count against it.
    stageHandshakeTimer_.start(callTimeout_);
  });
  connect(socket, &QLocalSocket::readyRead, this, &TunnelPluginChannel::onStageData);
  connect(socket, &QLocalSocket::disconnected, this, &TunnelPluginChannel::onStageLost);
  connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
    // Only an error that leaves the socket unconnected counts as a loss. onStageLost clears
    // stageSocket_, so a second report for the same socket returns early.
    if (socket->state() == QLocalSocket::UnconnectedState) onStageLost();
  });
  socket->connectToServer(socketPath_);
}

void TunnelPluginChannel::onStageData() {
  QLocalSocket *socket = stageSocket_;
  if (!socket) return;
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine(LineConnection::kMaxLineBytes + 1);
    // A line that is not a JSON object parses to an empty object. During the handshake that counts
    // as a refusal; afterwards it carries no event.
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    if (!stageOpen_) {
      if (!message.value("ok").toBool(false)) {
        qWarning("tunnel stage channel refused: %s", line.trimmed().constData());
        socket->abort();
        return;
      }
      stageOpen_ = true;
      stageHandshakeTimer_.stop();
      emit stageStreamOpened();
      continue;
    }
    if (message.contains("event")) emit vpnStageSnapshot(decodeStageEvent(message.value("event")));
    // Listeners run synchronously inside emit, and a listener may end the stream. The local
    // pointer stays usable because deleteLater defers the socket's deletion.
    if (!stageSocket_) return;  // a listener's reaction closed the stream
  }
  // A partial line that is already longer than the limit cannot become valid, so the socket is
  // aborted.
  if (socket->bytesAvailable() > LineConnection::kMaxLineBytes) socket->abort();
}

void TunnelPluginChannel::onStageLost() {
  QLocalSocket *socket = stageSocket_;
  if (!socket) return;
  const bool wasOpen = stageOpen_;
  // The socket is unlinked from the state before anything else, so every handler that checks
  // stageSocket_ sees it gone.
  stageSocket_.clear();
  stageOpen_ = false;
  stageHandshakeTimer_.stop();
  socket->disconnect(this);
  socket->deleteLater();
  // Delay::scaled lets tests shorten the retry pause.
  if (stageWanted_) stageRetryTimer_.start(Delay::scaled(stageRetry_));
  // Without its helper no tunnel is kept: the helper's next start (or its unit's
  // ExecStopPost) undoes what the gone one left. Listeners must not go on showing it up.
  if (wasOpen) emit vpnStageSnapshot(VpnStage::disconnected);
}
