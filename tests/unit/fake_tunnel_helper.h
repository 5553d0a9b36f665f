// A stand-in for pellora-tunneld on a temporary socket, for the channel faults the real
// helper never shows: garbage, silence, a dropped connection, unknown stage texts.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>

class FakeTunnelHelper {
 public:
  struct Request {
    QByteArray rawLine;
    QJsonObject message;
  };
  // What to write back to a control request: raw bytes (may be garbage), or an empty
  // array for silence; kClose closes the connection instead.
  using Responder = std::function<QByteArray(const QJsonObject &request)>;
  static inline const QByteArray kClose = "<close>";

  // `path` empty: a socket in a temporary directory of its own.
  explicit FakeTunnelHelper(QString path = {})
      : path_(path.isEmpty() ? dir_.path() + "/tunnel.sock" : path) {
    server_.listen(path_);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
    respond = [](const QJsonObject &request) {
      return "{\"id\":" + QByteArray::number(request.value("id").toInteger()) +
             ",\"result\":null}\n";
    };
  }

  QString socketPath() const { return path_; }

  // Writes one raw line to every stage listener.
  void sendStageLine(const QByteArray &line) {
    for (const auto &socket : stageListeners_) {
      if (socket) socket->write(line + "\n");
    }
  }
  int stageListenerCount() const {
    int n = 0;
    for (const auto &socket : stageListeners_) n += socket ? 1 : 0;
    return n;
  }

  Responder respond;
  QByteArray handshakeAnswer = "{\"ok\":true}\n";
  QList<Request> requests;
  QStringList channels;

 private:
  void accept() {
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void read(QLocalSocket *socket) {
    while (socket->canReadLine()) {
      const QByteArray line = socket->readLine();
      const QJsonObject message = QJsonDocument::fromJson(line).object();
      if (message.contains("channel")) {
        channels << message.value("channel").toString();
        socket->write(handshakeAnswer);
        if (channels.last().endsWith("/wgstage")) stageListeners_ << socket;
        continue;
      }
      requests << Request{line.trimmed(), message};
      const QByteArray answer = respond(message);
      if (answer == kClose) {
        socket->disconnectFromServer();
        return;
      }
      socket->write(answer);
    }
  }

  QTemporaryDir dir_;
  QString path_;
  QLocalServer server_;
  QList<QPointer<QLocalSocket>> stageListeners_;
};
