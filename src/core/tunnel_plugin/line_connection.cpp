/*
 * Talks to the tunnel helper over a local socket, one compact JSON object per line in each
 * direction. open connects, sends the channel line and requires an answer with "ok" true.
 * readObject waits for a full line and parses it. waitForNews suspends until any socket signal or
 * the deadline, and throws "timeout" at the deadline. Every wait in one open or read uses the same
 * QDeadlineTimer, so the deadline bounds the whole exchange, not each wait.
 */
#include "tunnel_plugin/line_connection.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>

#include "tunnel_plugin/tunnel_plugin_error.h"

// Any of the four socket signals wakes the waiter; the caller then looks at the socket state
// itself.
SocketWaker::SocketWaker(QLocalSocket *socket) : QObject(socket) {
  connect(socket, &QLocalSocket::readyRead, this, &SocketWaker::wake);
  connect(socket, &QLocalSocket::connected, this, &SocketWaker::wake);
  connect(socket, &QLocalSocket::disconnected, this, &SocketWaker::wake);
  connect(socket, &QLocalSocket::errorOccurred, this, &SocketWaker::wake);
}

LineConnection::LineConnection() = default;

// abort drops the connection at once, without flushing unsent data.
LineConnection::~LineConnection() { socket_.abort(); }

QCoro::Task<> LineConnection::waitForNews(QDeadlineTimer deadline) {
  if (deadline.hasExpired()) throw TunnelPluginError("timeout", "the tunnel helper did not answer");
  SocketWaker waker(&socket_);
  const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
  // With a timeout, qCoro yields an empty result when no wake came in time.
  const auto woken = co_await qCoro(&waker, &SocketWaker::wake, remaining);
  if (!woken) throw TunnelPluginError("timeout", "the tunnel helper did not answer");
}

QCoro::Task<> LineConnection::open(QString socketPath, QString channel, QDeadlineTimer deadline) {
  socket_.connectToServer(socketPath);
  while (socket_.state() == QLocalSocket::ConnectingState) co_await waitForNews(deadline);
  if (socket_.state() != QLocalSocket::ConnectedState) {
    throw TunnelPluginError("unavailable",
                            "the tunnel helper is not reachable: " + socket_.errorString());
  }
  writeLine("{\"channel\":" + jsonQuoted(channel) + "}");
  const QJsonObject answer = co_await readObject(deadline);
  if (answer.value("ok").toBool(false)) co_return;
  const QJsonObject error = answer.value("error").toObject();
  if (!error.isEmpty()) {
    // toVariant().toString() also turns a numeric code or message into text.
    throw TunnelPluginError(error.value("code").toVariant().toString(),
                            error.value("message").toVariant().toString());
  }
  throw TunnelPluginError("protocol", "the tunnel helper did not accept the channel");
}

void LineConnection::writeLine(const QByteArray &compactJson) {
  socket_.write(compactJson + '\n');
  socket_.flush();
}

QCoro::Task<QJsonObject> LineConnection::readObject(QDeadlineTimer deadline) {
  while (!socket_.canReadLine()) {
    // Stops a helper that sends bytes without a newline from growing the buffer without limit.
    if (socket_.bytesAvailable() > kMaxLineBytes) {
      throw TunnelPluginError("protocol", "the tunnel helper sent an overlong line");
    }
    if (socket_.state() != QLocalSocket::ConnectedState) {
      throw TunnelPluginError("closed", "the tunnel helper closed the connection");
    }
    co_await waitForNews(deadline);
  }
  const QByteArray line = socket_.readLine(kMaxLineBytes + 1);
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    throw TunnelPluginError("protocol", "the tunnel helper sent something that is not JSON");
  }
  co_return doc.object();
}

QByteArray jsonQuoted(const QString &text) {
  // The text is encoded as a one-element JSON array and the brackets are cut off, which leaves the
  // quoted, escaped string: a"b becomes "a\"b".
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}
