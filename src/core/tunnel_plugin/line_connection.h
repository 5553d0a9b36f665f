// One connection to the tunnel helper's socket that speaks JSON lines, with every wait
// bounded by a deadline. Failures throw TunnelPluginError ("unavailable", "closed",
// "timeout", "protocol", or the helper's own code for a refused channel).
#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>

// Fires wake() on any news from a socket, so a coroutine can wait for "anything".
class SocketWaker : public QObject {
  Q_OBJECT
 public:
  explicit SocketWaker(QLocalSocket *socket);
 signals:
  void wake();
};

class LineConnection {
 public:
  // Longest line accepted from the helper; a longer one is a protocol fault.
  static constexpr qint64 kMaxLineBytes = 1 << 20;

  LineConnection();
  ~LineConnection();
  LineConnection(const LineConnection &) = delete;
  LineConnection &operator=(const LineConnection &) = delete;

  // Connects and names the channel; returns once the helper answered {"ok":true}.
  QCoro::Task<> open(QString socketPath, QString channel, QDeadlineTimer deadline);
  void writeLine(const QByteArray &compactJson);
  // The next line, parsed as a JSON object.
  QCoro::Task<QJsonObject> readObject(QDeadlineTimer deadline);

 private:
  QCoro::Task<> waitForNews(QDeadlineTimer deadline);

  QLocalSocket socket_;
};

// Compact JSON text of one string value, quotes included.
QByteArray jsonQuoted(const QString &text);
