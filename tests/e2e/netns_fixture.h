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
  // Adds an "internet" namespace behind the peer, which forwards to it (IPv4 and IPv6),
  // and gives the client namespace default routes of its own towards the peer's side.
  // The internet host knows no way back to the client except through the tunnel.
  bool addInternet(QString *error);
  // Makes `content` the client namespace's /etc/resolv.conf for processes started in it
  // from now on (`ip netns exec` bind-mounts /etc/netns/<ns>/resolv.conf).
  bool provideResolvConf(const QByteArray &content);
  QString resolvConfPath() const;

  // Starts the helper in the client namespace with extra options; waits for its socket.
  // Its state file is in the test's folder, its resolvers always go to a file (never to
  // the machine's resolved), by default a file in the test's folder. What it logs goes to
  // helperLog() and, when the fixture ends, to stderr.
  bool startHelper(const QStringList &extraOptions = {});
  QString helperLog() const;
  void killHelper(int signal);
  qint64 helperPid() const;

  // Runs a command inside the client / peer namespace.
  ToolResult inClient(const QStringList &command, int timeoutMs = 15000) const;
  ToolResult inPeer(const QStringList &command, int timeoutMs = 15000) const;

  // Forgets the client on the peer's side and adds it back, same allowed IPs, with the
  // client's current endpoint and a one-second keepalive: the peer handshakes at once.
  bool peerHandshakesAnew(QString *error);

  // The configuration the client hands over for this peer, plus `extra` lines and
  // allowed IPs ("a, b, ...").
  QString clientConfig(const QString &extraInterfaceLines = {},
                       const QString &extraAllowedIps = {}) const;

  QString socketPath() const { return dir_.path() + "/tunnel.sock"; }
  QString statePath() const { return dir_.path() + "/tunneld.state"; }
  QString helperLogPath() const { return dir_.path() + "/helper.log"; }
  QString socketDir() const { return dir_.path(); }
  QString clientIface() const { return clientIface_; }
  QString peerIface() const { return peerIface_; }
  QString clientNs() const { return clientNs_; }
  QString peerNs() const { return peerNs_; }
  // The client's side of the link to the peer: its "physical" interface.
  QString clientLink() const { return "pvc" + clientIface_.mid(3); }
  QString peerTunnelAddress() const { return QStringLiteral("10.201.0.2"); }
  QString routedPrefix() const { return QStringLiteral("10.202.0.0/16"); }
  QString endpointAddress() const { return QStringLiteral("10.200.0.2"); }
  QString tunnelAddress() const { return QStringLiteral("10.201.0.1"); }
  QString internetHost() const { return QStringLiteral("10.203.0.2"); }
  QString internetHost6() const { return QStringLiteral("fd00:203::2"); }
  QString internetNs() const { return internetNs_; }
  // A configuration taking every IPv4 and IPv6 address into the tunnel.
  QString fullTunnelConfig(const QString &dns) const;

  // The client namespace's links, addresses and routes, for before/after comparisons.
  QString clientNetworkState() const;
  // Its policy rules and every routing table, IPv4 and IPv6, as `ip` prints them.
  QString clientRoutingState() const;
  // Open file descriptors of the running helper (-1 when it cannot be read).
  int helperFdCount() const;
  // The wireguard-go processes whose command line names the client's WireGuard interface.
  QList<qint64> clientDevicePids() const;
  int processesForClientIface() const { return int(clientDevicePids().size()); }

 private:
  void tearDown();
  static void removeStaleNamespaces();

  QTemporaryDir dir_;
  QString suffix_;
  QString clientNs_, peerNs_, internetNs_, clientIface_, peerIface_;
  bool madeNetnsFolder_ = false;
  QString clientPrivate_, clientPublic_, peerPrivate_, peerPublic_;
  std::unique_ptr<QProcess> peerDevice_;
  std::unique_ptr<QProcess> helper_;
  bool made_ = false;
};
