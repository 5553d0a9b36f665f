// pellora-tunneld: the tunnel plug-in's native side. Runs as root; serves the plug-in's
// channels on a local socket and owns one WireGuard interface.
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>

#include "build_settings.h"
#include "channel_server.h"
#include "firewall.h"
#include "log_escape.h"
#include "service_thread.h"
#include "tunnel_service.h"
#include "wireguard_go_backend.h"

namespace {
// Written by the signal handler and read by the event loop: the handler does a single write, and a
// notifier on the other end turns it into a quit.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  // Only write(), which may be called from a signal handler, is used here.
  [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

QString findTool(const QString &name) {
  // Looks only in the system directories; when nothing is found the bare name is returned and left
  // to the search path when the process starts.
  const QString found =
      QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
  return found.isEmpty() ? name : found;
}
}  // namespace

int main(int argc, char *argv[]) {
  // Installed first, before the application object, so that every later message is escaped.
  installEscapingMessageHandler();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("pellora-tunneld");

  QCommandLineParser parser;
  parser.setApplicationDescription("Brings the Pellora WireGuard tunnel up and down.");
  parser.addHelpOption();
  const QCommandLineOption socketOption("socket", "Socket to serve.", "path",
                                        QString::fromUtf8(BuildSettings::kTunnelSocket));
  const QCommandLineOption ifaceOption("interface", "WireGuard interface to own.", "name",
                                       "pellora0");
  const QCommandLineOption groupOption("group", "Group allowed to connect.", "name", "pellora");
  const QCommandLineOption handshakeOption(
      "handshake-timeout", "Seconds without a handshake before reporting reconnect.", "seconds",
      "180");
  const QCommandLineOption pollOption("poll-interval", "Milliseconds between handshake checks.",
                                      "ms", "1000");
  const QCommandLineOption stateOption(
      "state-file", "Where the changes to undo after a crash are recorded.", "path",
      QFileInfo(QString::fromUtf8(BuildSettings::kTunnelSocket)).path() + "/tunneld.state");
  const QCommandLineOption resolvOption("resolv-conf", "Resolver file replaced without resolved.",
                                        "path", "/etc/resolv.conf");
  const QCommandLineOption dnsOption("dns", "How resolvers are set: auto, resolved or file.",
                                     "mode", "auto");
  const QCommandLineOption tableOption("table", "Routing table of a full tunnel.", "number",
                                       QString::number(SystemOptions{}.table));
  const QCommandLineOption markOption("fwmark", "Firewall mark of the tunnel's own packets.",
                                      "number", QString::number(SystemOptions{}.fwmark));
  const QCommandLineOption nftTableOption(
      "firewall-table", "nftables table (inet) of leak protection.", "name", "pellora");
  const QCommandLineOption firewallStateOption(
      "firewall-state",
      "Where leak protection's table is recorded (default: next to the state "
      "file).",
      "path");
  const QCommandLineOption priorityOption(
      "rule-priority", "Priority of the first of the two policy rules of a full tunnel.", "number",
      "31820");
  const QCommandLineOption restoreOption(
      "restore-only",
      "Undo what an earlier run left behind, leak protection's table included, "
      "then exit.");
  const QCommandLineOption keepBlockedOption(
      "keep-blocked", "With --restore-only: a table of leak protection stays, blocking.");
  parser.addOptions({socketOption, ifaceOption, groupOption, handshakeOption, pollOption,
                     stateOption, resolvOption, dnsOption, tableOption, markOption, priorityOption,
                     nftTableOption, firewallStateOption, restoreOption, keepBlockedOption});
  parser.process(app);

  const QString iface = parser.value(ifaceOption);
  const int handshakeTimeout = parser.value(handshakeOption).toInt();
  const int pollInterval = parser.value(pollOption).toInt();
  SystemOptions system;
  system.ip = findTool("ip");
  system.resolvConf = parser.value(resolvOption);
  const QString dns = parser.value(dnsOption);
  // Any value other than resolved or file maps to Auto here; the check below still refuses
  // anything outside the three names.
  system.dnsMode = dns == "resolved" ? DnsMode::Resolved
                   : dns == "file"   ? DnsMode::File
                                     : DnsMode::Auto;
  bool tableOk = false, priorityOk = false, markOk = false;
  system.table = parser.value(tableOption).toInt(&tableOk);
  // Base 0 takes decimal, 0x hex or leading-zero octal, e.g. "0x100" gives 256; the check below
  // requires a positive result.
  const int mark = parser.value(markOption).toInt(&markOk, 0);
  system.fwmark = quint32(mark);
  const QString nftTable = parser.value(nftTableOption);
  system.rulePriority = parser.value(priorityOption).toInt(&priorityOk);
  const QString statePath = parser.value(stateOption);
  const QString firewallStatePath = parser.isSet(firewallStateOption)
                                        ? parser.value(firewallStateOption)
                                        : statePath + ".firewall";
  // 253-255 are the kernel's default, main and local tables; 32766 is main's rule.
  const bool tableValid = tableOk && system.table > 0 && (system.table < 253 || system.table > 255);
  // Only 1..32764 pass, e.g. the default 31820; 32765 or more fails.
  const bool priorityValid = priorityOk && system.rulePriority > 0 && system.rulePriority < 32765;
  // Any bad value exits with code 2 before anything on the system is changed.
  if (!isValidInterfaceName(iface) || handshakeTimeout <= 0 || pollInterval <= 0 || !tableValid ||
      !priorityValid || !markOk || mark <= 0 || !isValidNftTableName(nftTable) ||
      !QFileInfo(statePath).isAbsolute() || !QFileInfo(firewallStatePath).isAbsolute() ||
      !QFileInfo(system.resolvConf).isAbsolute() ||
      !QStringList{"auto", "resolved", "file"}.contains(dns)) {
    std::fprintf(stderr, "pellora-tunneld: invalid option value\n");
    return 2;
  }

  if (parser.isSet(restoreOption)) {
    // A running helper's changes are its own to undo; taking them back under it would
    // leave it reporting a tunnel that is gone.
    QLocalSocket probe;
    // A helper that accepts a connection within a second counts as running, and restore then stops
    // without touching anything.
    probe.connectToServer(parser.value(socketOption));
    if (probe.waitForConnected(1000)) {
      qCritical("a helper is serving %s: stop it instead", qPrintable(parser.value(socketOption)));
      return 1;
    }
    // The journal is read on construction, so recorded() is what the earlier run left.
    Firewall firewall(findTool("nft"), firewallStatePath);
    if (const auto recorded = firewall.recorded()) {
      FirewallPolicy policy = *recorded;
      // The tunnel is going: a connected table would let nothing through but it.
      policy.mode = parser.isSet(keepBlockedOption) ? FirewallMode::Blocked : FirewallMode::Off;
      if (auto error = firewall.apply(policy)) qCritical("%s", qPrintable(*error));
    }
    WireGuardGoBackend backend(findTool("wireguard-go"), system, statePath);
    backend.tearDown(iface);
    qInfo("restored");
    const bool firewallLeft = firewall.hasRecord() && !parser.isSet(keepBlockedOption);
    // Exit code 1 reports something left behind: the state file still present, or a firewall
    // record kept without --keep-blocked.
    return QFileInfo::exists(statePath) || firewallLeft ? 1 : 0;
  }

  // A socket pair serves as the signal pipe; close-on-exec keeps it out of the tools the helper
  // starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return 1;
  QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
    char byte;
    [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  // SIGTERM and SIGINT only wake the loop; SIGPIPE is ignored so that writing to a client that has
  // gone fails with an error instead of ending the process.
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  TunnelService::Options options;
  options.iface = iface;
  options.handshakeTimeout = std::chrono::seconds(handshakeTimeout);
  options.pollInterval = std::chrono::milliseconds(pollInterval);
  options.firewallTable = nftTable;
  options.fwmark = system.fwmark;
  // The service owns its backend and its firewall, which use the same state and firewall paths
  // that --restore-only reads.
  ServiceThread service(std::make_unique<TunnelService>(
      std::make_unique<WireGuardGoBackend>(findTool("wireguard-go"), system, statePath), options,
      std::make_unique<Firewall>(findTool("nft"), firewallStatePath)));

  // Without the group the socket stays root-only and PeerAccess is built without a group.
  const auto group = PeerAccess::lookUpGroup(parser.value(groupOption));
  if (!group) {
    qWarning("group %s does not exist: only root may connect",
             qPrintable(parser.value(groupOption)));
  }
  ChannelServer server(&service, QString::fromUtf8(BuildSettings::kPluginId), PeerAccess(group));
  QString error;
  // listen() refuses when another helper answers at the path, so this exit keeps a second helper
  // from touching a running one's state.
  if (!server.listen(parser.value(socketOption), group, &error)) {
    qCritical("cannot serve: %s", qPrintable(error));
    return 1;
  }
  // Only once the socket is ours: a second helper must not undo a running one's tunnel.
  // Requests wait in the socket until the event loop runs, after the restore.
  service.cleanUpLeftovers();
  qInfo("serving %s, interface %s", qPrintable(parser.value(socketOption)), qPrintable(iface));

  // Once the loop ends, the socket closes first, so no new client arrives while the service shuts
  // down.
  const int code = QCoreApplication::exec();
  server.close();
  service.shutDown();
  qInfo("stopped");
  return code;
}
