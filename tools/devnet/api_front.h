// The HTTP(S) front of the simulated services. It reads requests itself so that the log and
// the routes see the request target exactly as sent (QHttpServerRequest of Qt 6.4 reads
// "//v1/accounts" as a host "v1" and a path "/accounts").
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

class Devnet;
class QTcpServer;
class QTcpSocket;

class ApiFront : public QObject {
  Q_OBJECT
 public:
  explicit ApiFront(Devnet *devnet, QObject *parent = nullptr);

  // Where the next listen*() binds; 127.0.0.1 unless set.
  void setListenAddress(const QHostAddress &address) { address_ = address; }
  // Listens on the listen address; `port` 0 picks a free one. The port, or 0 on failure.
  quint16 listenHttp(quint16 port);
  quint16 listenHttps(quint16 port, const QSslConfiguration &tls);

 private:
  quint16 start(QTcpServer *server, quint16 port, const QString &scheme);
  void adopt(QTcpSocket *socket, const QString &scheme);
  Devnet *devnet_;
  QHostAddress address_ = QHostAddress(QHostAddress::LocalHost);
};
