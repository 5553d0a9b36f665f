#include "channel_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

namespace {
constexpr qint64 kMaxLineBytes = 1 << 20;
constexpr int kMaxClients = 64;
constexpr int kHandshakeTimeoutMs = 10000;

QJsonObject errorObject(const QString &code, const QString &message) {
  return {{"code", code}, {"message", message}};
}
}  // namespace

ChannelServer::ChannelServer(TunnelService *service, QString pluginId, PeerAccess access,
                             QObject *parent)
    : QObject(parent), service_(service), pluginId_(std::move(pluginId)), access_(access) {
  connect(&server_, &QLocalServer::newConnection, this, &ChannelServer::accept);
  connect(service_, &TunnelService::stageChanged, this, &ChannelServer::broadcast);
}

bool ChannelServer::listen(const QString &path, std::optional<gid_t> group, QString *error) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is not a socket";
      return false;
    }
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
      *error = "another helper is already serving " + path;
      return false;
    }
    QLocalServer::removeServer(path);
  }
  // Created owner-only; widened to the group once its ownership is right.
  const mode_t previous = ::umask(0177);
  const bool listening = server_.listen(path);
  ::umask(previous);
  if (!listening) {
    *error = server_.errorString();
    return false;
  }
  const QByteArray native = QFile::encodeName(path);
  if (group) {
    if (::chown(native.constData(), 0, *group) != 0 || ::chmod(native.constData(), 0660) != 0) {
      *error = "cannot give " + path + " to its group";
      server_.close();
      return false;
    }
  }
  return true;
}

void ChannelServer::close() {
  for (QLocalSocket *socket : clients_.keys()) socket->abort();
  server_.close();
}

void ChannelServer::accept() {
  while (QLocalSocket *socket = server_.nextPendingConnection()) {
    if (!access_.allows(int(socket->socketDescriptor()))) {
      qWarning("connection refused: not root and not in the helper's group");
      refuse(socket, "denied", "not allowed to control the tunnel");
      continue;
    }
    if (clients_.size() >= kMaxClients) {
      refuse(socket, "busy", "too many connections");
      continue;
    }
    clients_.insert(socket, Client{});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      clients_.remove(socket);
      socket->deleteLater();
    });
    QPointer<QLocalSocket> guard(socket);
    QTimer::singleShot(kHandshakeTimeoutMs, this, [this, guard] {
      if (guard && clients_.value(guard).channel == Channel::None) guard->abort();
    });
    if (socket->bytesAvailable()) readFrom(socket);
  }
}

void ChannelServer::readFrom(QLocalSocket *socket) {
  while (clients_.contains(socket) && socket->canReadLine()) {
    handleLine(socket, socket->readLine(kMaxLineBytes + 1));
  }
  if (clients_.contains(socket) && socket->bytesAvailable() > kMaxLineBytes) {
    refuse(socket, "bad_request", "line too long");
  }
}

void ChannelServer::handleLine(QLocalSocket *socket, const QByteArray &line) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
  Client &client = clients_[socket];  // not used after a refusal
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    refuse(socket, "bad_request", "not a JSON object");
    return;
  }
  const QJsonObject message = doc.object();
  switch (client.channel) {
    case Channel::None: {
      const QString name = message.value("channel").toString();
      if (name == pluginId_ + "/wgcontrol") {
        client.channel = Channel::Control;
      } else if (name == pluginId_ + "/wgstage") {
        client.channel = Channel::Stage;
      } else {
        refuse(socket, "unknown_channel", "no such channel");
        return;
      }
      send(socket, {{"ok", true}});
      return;
    }
    case Channel::Control:
      handleRequest(socket, message);
      return;
    case Channel::Stage:
      return;  // listeners have nothing to say
  }
}

void ChannelServer::handleRequest(QLocalSocket *socket, const QJsonObject &request) {
  const QJsonValue id = request.value("id");
  const QString method = request.value("method").toString();
  const QJsonObject arguments = request.value("arguments").toObject();
  auto answer = [&](const QJsonValue &result) { send(socket, {{"id", id}, {"result", result}}); };
  auto fail = [&](const QString &code, const QString &message) {
    send(socket, {{"id", id}, {"error", errorObject(code, message)}});
  };
  if (!id.isDouble()) {
    refuse(socket, "bad_request", "a request needs a numeric id");
  } else if (method == "initialize") {
    service_->initialize(arguments.value("localizedDescription").toString());
    answer(QJsonValue::Null);
  } else if (method == "start") {
    const QJsonValue config = arguments.value("wgQuickConfig");
    if (!config.isString()) return fail("bad_request", "wgQuickConfig is missing");
    if (const auto error = service_->start(config.toString())) return fail("start_failed", *error);
    answer(QJsonValue::Null);
  } else if (method == "stop") {
    service_->stop();
    answer(QJsonValue::Null);
  } else if (method == "stage") {
    answer(service_->stage());
  } else {
    fail("unknown_method", "no such method");
  }
}

void ChannelServer::broadcast(const QString &code) {
  for (auto it = clients_.cbegin(); it != clients_.cend(); ++it) {
    if (it.value().channel == Channel::Stage) send(it.key(), {{"event", code}});
  }
}

void ChannelServer::send(QLocalSocket *socket, const QJsonObject &message) {
  if (socket->state() != QLocalSocket::ConnectedState) return;
  socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  socket->flush();
}

void ChannelServer::refuse(QLocalSocket *socket, const QString &code, const QString &message) {
  send(socket, {{"error", errorObject(code, message)}});
  clients_.remove(socket);
  socket->disconnect(this);  // nothing more is read from it
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  socket->disconnectFromServer();  // after the answer has been written
  if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
}
