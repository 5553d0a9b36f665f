// The admin endpoint (a separate loopback port): request log, scripted rules, accounts,
// services. Routes in README.md ("pellora-devnet").
#pragma once

#include <QHttpServer>

class Devnet;

class AdminServer {
 public:
  explicit AdminServer(Devnet *devnet);
  // 127.0.0.1 only; `port` 0 picks a free one. The port, or 0 on failure.
  quint16 listen(quint16 port);

 private:
  QHttpServer server_;
  Devnet *devnet_;
};
