/*
 * Serves the helper's local socket to clients. accept() checks each peer through PeerAccess and
 * against total and per-user caps, then records the socket in clients_ with its uid, channel and
 * waiting flag. A connection's first line names its channel. On the control channel each line is
 * one request passed to ServiceThread, and a slow request sets waiting so readFrom stops reading
 * until finishRequest sends the answer. Each stageChanged from the service goes to every stage
 * listener as an "event" line. refuse() answers and then closes, while drop() aborts. Both go
 * through forget(), which keeps perUser_ in step with clients_.
 */
#include "channel_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace {
constexpr qint64 kMaxLineBytes = 1 << 20;
// Counts the connections of all users together.
constexpr int kMaxClients = 64;
// A client needs two connections (control and stage) and the odd one more; the rest of the
// room stays free for the other members of the group.
constexpr int kMaxClientsPerUser = 8;
// The channel is named in the first line, sent as soon as the connection is made.
constexpr int kHandshakeTimeoutMs = 2000;
// Far more than the answers a reading client ever lets pile up behind the kernel's buffer.
constexpr qint64 kMaxUnsentBytes = 64 * 1024;

QJsonObject errorObject(const QString &code, const QString &message) {
  return {{"code", code}, {"message", message}};
}

QJsonObject errorAnswer(const QJsonValue &id, const QString &code, const QString &message) {
  return {{"id", id}, {"error", errorObject(code, message)}};
}
}  // namespace

ChannelServer::ChannelServer(ServiceThread *service, QString pluginId, PeerAccess access,
                             QObject *parent)
    : QObject(parent), service_(service), pluginId_(std::move(pluginId)), access_(access) {
  connect(&server_, &QLocalServer::newConnection, this, &ChannelServer::accept);
  connect(service_, &ServiceThread::stageChanged, this, &ChannelServer::broadcast);
}

bool ChannelServer::listen(const QString &path, std::optional<gid_t> group, QString *error) {
  struct stat st {};
  // lstat judges a symlink at path itself, not its target.
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is not a socket";
      return false;
    }
    QLocalSocket probe;
    probe.connectToServer(path);
    // A socket file that accepts a connection within 1 s belongs to a live server and is left
    // alone. One that does not is removed as stale before listening.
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
    // The socket goes to root and the group with mode 0660 so that group members can connect. On
    // failure the server is closed again.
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
    // admit gives the peer's uid when it is allowed to connect, and nothing otherwise.
    const auto uid = access_.admit(int(socket->socketDescriptor()));
    if (!uid) {
      qWarning("connection refused: not root and not in the helper's group");
      refuse(socket, "denied", "not allowed to control the tunnel");
      continue;
    }
    if (clients_.size() >= kMaxClients) {
      refuse(socket, "busy", "too many connections");
      continue;
    }
    // value() gives 0 for a user with no open connections.
    if (perUser_.value(*uid) >= kMaxClientsPerUser) {
      qWarning("connection refused: user %u has %d open", *uid, kMaxClientsPerUser);
      refuse(socket, "busy", "too many connections from this user");
      continue;
    }
    clients_.insert(socket, Client{*uid});
    ++perUser_[*uid];
    // A client that keeps sending while a request of its waits is held back by the kernel.
    socket->setReadBufferSize(kMaxLineBytes + 1);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      forget(socket);
      socket->deleteLater();
    });
    QPointer<QLocalSocket> guard(socket);
    // The QPointer catches a socket deleted within the 2 s. A client that still has no channel by
    // then is dropped.
    QTimer::singleShot(kHandshakeTimeoutMs, this, [this, guard] {
      if (guard && clients_.contains(guard) && clients_.value(guard).channel == Channel::None) {
        drop(guard);
      }
    });
    // Data that arrived before readyRead was connected is read now, since no readyRead is
    // guaranteed for it.
    if (socket->bytesAvailable()) readFrom(socket);
  }
}

void ChannelServer::readFrom(QLocalSocket *socket) {
  // Checked again on every line, because handleLine may refuse the socket, which removes it from
  // clients_, or set waiting.
  auto ready = [&] { return clients_.contains(socket) && !clients_.value(socket).waiting; };
  while (ready() && socket->canReadLine()) {
    handleLine(socket, socket->readLine(kMaxLineBytes + 1));
  }
  // Only a ready client is checked, so a waiting client's buffered input is kept until its answer
  // is sent.
  if (ready() && socket->bytesAvailable() > kMaxLineBytes) {
    refuse(socket, "bad_request", "line too long");
  }
}

void ChannelServer::handleLine(QLocalSocket *socket, const QByteArray &line) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
  // readFrom calls here only for sockets in clients_, so operator[] finds the existing entry.
  Client &client = clients_[socket];  // not used after a refusal
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    refuse(socket, "bad_request", "not a JSON object");
    return;
  }
  const QJsonObject message = doc.object();
  switch (client.channel) {
    case Channel::None: {
      const QString name = message.value("channel").toString();
      // For example, with pluginId "x" only "x/wgcontrol" and "x/wgstage" are accepted.
      if (name == pluginId_ + "/wgcontrol") {
        client.channel = Channel::Control;
      } else if (name == pluginId_ + "/wgstage") {
        client.channel = Channel::Stage;
      } else {
        refuse(socket, "unknown_channel", "no such channel");
        return;
      }
      // The client waits for this {"ok":true} before it sends requests or expects events.
      send(socket, {{"ok", true}});
      return;
    }
    case Channel::Control:
      handleRequest(socket, message);
      return;
    case Channel::Stage:
      // Lines on a stage connection are still parsed, so a malformed one refuses the socket, but
      // they are otherwise ignored.
      return;  // listeners have nothing to say
  }
}

void ChannelServer::handleRequest(QLocalSocket *socket, const QJsonObject &request) {
  const QJsonValue id = request.value("id");
  const QString method = request.value("method").toString();
  const QJsonObject arguments = request.value("arguments").toObject();
  const QJsonObject done{{"id", id}, {"result", QJsonValue::Null}};
  auto fail = [&](const QString &code, const QString &message) {
    send(socket, errorAnswer(id, code, message));
  };
  // The service answers later, on this thread; the client's next request waits for it.
  auto wait = [&] {
    // Sets waiting and returns a QPointer, so the later callback can tell whether the socket has
    // been deleted meanwhile.
    clients_[socket].waiting = true;
    return QPointer<QLocalSocket>(socket);
  };
  // Without a numeric id there is nothing to put in an error answer, so the whole connection is
  // refused.
  if (!id.isDouble()) {
    refuse(socket, "bad_request", "a request needs a numeric id");
  } else if (method == "initialize") {
    service_->initialize(arguments.value("localizedDescription").toString());
    send(socket, done);
  } else if (method == "start") {
    const QJsonValue config = arguments.value("wgQuickConfig");
    if (!config.isString()) return fail("bad_request", "wgQuickConfig is missing");
    // wait() runs while the callback is built, before start() is called, so waiting is set even if
    // the service answers at once.
    service_->start(config.toString(), this, [this, guard = wait(), id, done](auto error) {
      finishRequest(guard, error ? errorAnswer(id, "start_failed", *error) : done);
    });
  } else if (method == "stop") {
    const QJsonValue keep = arguments.value("keepBlocked");
    // Only the strings "true" and "false" are accepted, or no value. A JSON boolean true is not
    // equal to the string "true" and is rejected.
    if (!keep.isUndefined() && keep != "true" && keep != "false") {
      return fail("bad_request", "keepBlocked is \"true\" or \"false\"");
    }
    // A missing keepBlocked reads as false.
    service_->stop(keep == "true", this,
                   [this, guard = wait(), done] { finishRequest(guard, done); });
  } else if (method == "stage") {
    // The stage is answered at once, without waiting.
    send(socket, {{"id", id}, {"result", service_->stage()}});
  } else if (method == "setProtection") {
    const QJsonValue on = arguments.value("protection");
    const QJsonValue lan = arguments.value("localNetwork");
    const auto services = parseServiceList(arguments.value("services").toString());
    if ((on != "on" && on != "off") || (lan != "allow" && lan != "block") || !services ||
        (arguments.contains("services") && !arguments.value("services").isString())) {
      return fail("bad_request", "protection, localNetwork or services not understood");
    }
    service_->setProtection(
        on == "on", lan == "allow", *services, this, [this, guard = wait(), id, done](auto error) {
          finishRequest(guard, error ? errorAnswer(id, "protection_failed", *error) : done);
        });
  } else if (method == "protection") {
    send(socket, {{"id", id}, {"result", service_->protection()}});
  } else if (method == "reachable") {
    QJsonArray list;
    for (const ServiceAddress &entry : service_->reachable()) {
      // Each entry is sent as name, address text and port, the shape the client's decodeReachable
      // expects.
      list.append(QJsonObject{
          {"name", entry.name}, {"address", entry.at.address.toString()}, {"port", entry.at.port}});
    }
    send(socket, {{"id", id}, {"result", list}});
  } else {
    fail("unknown_method", "no such method");
  }
}

void ChannelServer::finishRequest(QLocalSocket *socket, const QJsonObject &answer) {
  // The socket may be gone by now: deleted, which nulls the QPointer, or removed from clients_ by
  // refuse or drop.
  if (!socket || !clients_.contains(socket)) return;  // gone meanwhile
  clients_[socket].waiting = false;
  send(socket, answer);
  // Resumes reading the lines that piled up while the request was waiting.
  readFrom(socket);
}

void ChannelServer::broadcast(const QString &code) {
  // Listeners are collected first because send may drop a socket, which erases it from clients_
  // during the loop.
  QList<QLocalSocket *> listeners;
  for (auto it = clients_.cbegin(); it != clients_.cend(); ++it) {
    if (it.value().channel == Channel::Stage) listeners << it.key();
  }
  for (QLocalSocket *socket : listeners) send(socket, {{"event", code}});
}

void ChannelServer::send(QLocalSocket *socket, const QJsonObject &message) {
  // A socket that is no longer connected gets nothing.
  if (socket->state() != QLocalSocket::ConnectedState) return;
  socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  socket->flush();
  // What the kernel did not take stays here; a client that never reads would make it grow
  // without end.
  if (socket->bytesToWrite() > kMaxUnsentBytes) {
    qWarning("a client that does not read its answers is dropped");
    // Callers must expect the socket to leave clients_ during any send.
    drop(socket);
  }
}

void ChannelServer::refuse(QLocalSocket *socket, const QString &code, const QString &message) {
  // This error carries no id, because it answers the connection as a whole rather than one
  // request.
  send(socket, {{"error", errorObject(code, message)}});
  forget(socket);
  // Cutting the signals stops readFrom and forget from running for this socket. The connection
  // below deletes the socket once it closes.
  socket->disconnect(this);  // nothing more is read from it
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // disconnectFromServer closes only after the pending answer has been written.
  socket->disconnectFromServer();  // after the answer has been written
  // A socket that is already unconnected will not emit disconnected, so it is deleted here.
  if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
}

void ChannelServer::drop(QLocalSocket *socket) {
  forget(socket);
  socket->disconnect(this);
  // abort discards any unsent bytes and closes at once.
  socket->abort();
  socket->deleteLater();
}

void ChannelServer::forget(QLocalSocket *socket) {
  const auto it = clients_.constFind(socket);
  if (it == clients_.cend()) return;
  // A user's count is removed when it reaches zero, so perUser_ holds only users with open
  // connections.
  if (--perUser_[it->uid] <= 0) perUser_.remove(it->uid);
  clients_.erase(it);
}
