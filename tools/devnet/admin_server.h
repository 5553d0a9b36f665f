// The admin endpoint (a separate loopback port): request log, scripted rules, accounts,
// services. Routes in README.md ("pellora-devnet").
#pragma once

#include <QHostAddress>
#include <QHttpServer>

class Devnet;

class AdminServer {
 public:
  explicit AdminServer(Devnet *devnet);
  // `port` 0 picks a free one. The port, or 0 on failure.
  quint16 listen(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

 private:
  QHttpServer server_;
  Devnet *devnet_;
};
