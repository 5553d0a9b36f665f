// Two network namespaces joined by a veth pair, a wireguard-go peer in one of them, and
// pellora-tunneld started inside the other. Everything is made with unique names and
// removed again, also when a test fails; the machine's own interfaces are never touched.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct ToolResult {
  int exitCode = -1;
  QString output;
};

// Runs a tool with an argument list, bounded in time.
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 15000);

class NetnsFixture {
 public:
  NetnsFixture();
  ~NetnsFixture();

  // Builds the namespaces and the peer; false (with `error`) when that is not possible.
  bool setUp(QString *error);

  // Starts the helper in the client namespace with extra options; waits for its socket.
  bool startHelper(const QStringList &extraOptions = {});
  void killHelper(int signal);
  qint64 helperPid() const;

  // Runs a command inside the client / peer namespace.
  ToolResult inClient(const QStringList &command, int timeoutMs = 15000) const;
  ToolResult inPeer(const QStringList &command, int timeoutMs = 15000) const;

  // The configuration the client hands over for this peer, plus `extra` lines.
  QString clientConfig(const QString &extraInterfaceLines = {}) const;

  QString socketPath() const { return dir_.path() + "/tunnel.sock"; }
  QString socketDir() const { return dir_.path(); }
  QString clientIface() const { return clientIface_; }
  QString peerIface() const { return peerIface_; }
  QString clientNs() const { return clientNs_; }
  QString peerTunnelAddress() const { return QStringLiteral("10.201.0.2"); }
  QString routedPrefix() const { return QStringLiteral("10.202.0.0/16"); }

  // The client namespace's links, addresses and routes, for before/after comparisons.
  QString clientNetworkState() const;
  // Processes whose command line names the client's WireGuard interface.
  int processesForClientIface() const;

 private:
  void tearDown();
  static void removeStaleNamespaces();

  QTemporaryDir dir_;
  QString suffix_;
  QString clientNs_, peerNs_, clientIface_, peerIface_;
  QString clientPrivate_, clientPublic_, peerPrivate_, peerPublic_;
  std::unique_ptr<QProcess> peerDevice_;
  std::unique_ptr<QProcess> helper_;
  bool made_ = false;
};
