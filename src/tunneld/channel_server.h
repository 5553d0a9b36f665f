// Serves the plug-in's two channels on the helper's local socket: one JSON line per
// message, the first naming the channel; control requests go to the tunnel service,
// stage changes go out to every stage listener.
#pragma once

#include <sys/types.h>

#include <QHash>
#include <QJsonObject>
#include <QLocalServer>

#include "peer_access.h"
#include "service_thread.h"

class ChannelServer : public QObject {
  Q_OBJECT
 public:
  ChannelServer(ServiceThread *service, QString pluginId, PeerAccess access,
                QObject *parent = nullptr);

  // Listens at `path`: mode 0660 and group `group` when given, else 0600 (root only).
  // Refuses when another helper already answers there, or `path` is no socket.
  bool listen(const QString &path, std::optional<gid_t> group, QString *error);
  void close();

 private:
  enum class Channel { None, Control, Stage };
  struct Client {
    uid_t uid = 0;
    Channel channel = Channel::None;
    bool waiting = false;  // for the service to finish its request; later ones wait too
  };

  void accept();
  void readFrom(QLocalSocket *socket);
  void handleLine(QLocalSocket *socket, const QByteArray &line);
  void handleRequest(QLocalSocket *socket, const QJsonObject &request);
  void finishRequest(QLocalSocket *socket, const QJsonObject &answer);
  void broadcast(const QString &code);
  void send(QLocalSocket *socket, const QJsonObject &message);
  void refuse(QLocalSocket *socket, const QString &code, const QString &message);
  void drop(QLocalSocket *socket);
  void forget(QLocalSocket *socket);

  ServiceThread *service_;
  QString pluginId_;
  PeerAccess access_;
  QLocalServer server_;
  QHash<QLocalSocket *, Client> clients_;
  QHash<uid_t, int> perUser_;
};
