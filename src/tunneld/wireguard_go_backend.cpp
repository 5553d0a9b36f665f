#include "wireguard_go_backend.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <csignal>

#include "uapi_client.h"

namespace {
constexpr int kDeviceStartMs = 5000;
constexpr int kStopGraceMs = 3000;
constexpr int kDefaultMtu = 1420;

bool isV4(const IpPrefix &prefix) {
  return prefix.address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool coversDefault(const TunnelConfig &config, bool v4) {
  for (const PeerConfig &peer : config.peers) {
    for (const IpPrefix &prefix : peer.allowedIps) {
      if (prefix.isDefaultRoute() && isV4(prefix) == v4) return true;
    }
  }
  return false;
}
}  // namespace

WireGuardGoBackend::WireGuardGoBackend(QString wireguardGo, SystemOptions system, QString statePath)
    : wireguardGo_(std::move(wireguardGo)),
      journal_(std::move(statePath)),
      system_(&journal_, std::move(system)) {
  journal_.load();
  if (!journal_.isEmpty()) {
    qInfo("%s lists %d changes of an earlier run; they are undone first",
          qPrintable(journal_.path()), int(journal_.changes().size()));
  }
  system_.setDeviceStopper([this](const QString &iface) { stopDevice(iface); });
}

WireGuardGoBackend::~WireGuardGoBackend() {
  for (const QString &iface : devices_.keys()) tearDown(iface);
}

std::optional<QString> WireGuardGoBackend::startDevice(const QString &iface,
                                                       std::optional<int> fwmark) {
  // Only an interface the helper made is recorded, so only its own is ever removed.
  if (system_.linkExists(iface)) {
    return QStringLiteral("an interface named %1 exists already and is not the helper's")
        .arg(iface);
  }
  const auto recorded = system_.recordInterface(iface, fwmark);
  if (!recorded) return QStringLiteral("the state file cannot be written");
  auto process = std::make_shared<QProcess>();
  process->setProgram(wireguardGo_);
  process->setArguments({"-f", iface});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LOG_LEVEL", "error");
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // A helper killed outright must not leave a device running that nobody owns.
  process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process->start();
  if (!process->waitForStarted(kDeviceStartMs)) {
    return QStringLiteral("wireguard-go did not start: %1").arg(process->errorString());
  }
  devices_.insert(iface, process);
  system_.recordDevicePid(*recorded, iface, fwmark, process->processId());
  // Ready once its UAPI socket answers; waiting on the process also notices it dying.
  QDeadlineTimer deadline(kDeviceStartMs);
  while (!deadline.hasExpired()) {
    if (QFileInfo::exists(uapiSocketPath(iface)) && uapiRequest(iface, "get=1\n\n", 500)) {
      qInfo("device %s started", qPrintable(iface));
      return std::nullopt;
    }
    if (process->waitForFinished(50)) return QStringLiteral("wireguard-go exited at start");
  }
  return QStringLiteral("wireguard-go did not become ready");
}

std::optional<QString> WireGuardGoBackend::route(const QString &iface, const TunnelConfig &config,
                                                 bool fullV4, bool fullV6) {
  const int table = system_.options().table;
  QList<Route> routes;
  for (const PeerConfig &peer : config.peers) {
    for (const IpPrefix &prefix : peer.allowedIps) {
      // A family the tunnel takes whole has all its routes in the tunnel's own table.
      const bool full = isV4(prefix) ? fullV4 : fullV6;
      routes.append({prefix, full ? std::optional(table) : std::nullopt});
    }
  }
  if (auto error = system_.addRoutes(iface, routes)) return error;
  // The main table still answers everything but its default route; the rest goes to the
  // tunnel's table unless it is the device's own (marked) traffic to the endpoint.
  for (const int family : {4, 6}) {
    if (!(family == 4 ? fullV4 : fullV6)) continue;
    if (auto error = system_.addRule(family, RuleKind::SuppressMainDefault)) return error;
    if (auto error = system_.addRule(family, RuleKind::UnmarkedToTunnelTable)) return error;
  }
  // Replies to the marked packets must pass reverse-path filtering.
  if (fullV4) return system_.setSysctl("net/ipv4/conf/all/src_valid_mark", "1");
  return std::nullopt;
}

std::optional<QString> WireGuardGoBackend::configure(const QString &iface,
                                                     const TunnelConfig &config,
                                                     const Step &beforePeers) {
  const bool fullV4 = coversDefault(config, true);
  const bool fullV6 = coversDefault(config, false);
  // Every tunnel marks its own packets: the policy rules of a full tunnel and the firewall
  // of leak protection tell them apart by it.
  const std::optional<int> fwmark = int(system_.options().fwmark);
  qInfo("bringing up %s (%s)", qPrintable(iface),
        fullV4 || fullV6 ? "full tunnel" : "split tunnel");
  if (auto error = startDevice(iface, fwmark)) return error;
  if (beforePeers) {
    if (auto error = beforePeers()) return error;
  }
  if (!uapiRequest(iface, uapiSetBody(config, fwmark.value_or(0)))) {
    return QStringLiteral("the device refused the configuration");
  }
  // Addresses go with the interface: nothing of them needs recording.
  QByteArray commands;
  for (const IpPrefix &address : config.addresses) {
    commands += QStringLiteral("address add %1 dev %2\n").arg(address.toString(), iface).toLatin1();
  }
  commands += QStringLiteral("link set dev %1 mtu %2 up\n")
                  .arg(iface)
                  .arg(config.mtu.value_or(kDefaultMtu))
                  .toLatin1();
  if (auto error = system_.ipBatch(commands)) return error;
  if (auto error = route(iface, config, fullV4, fullV6)) return error;
  if (!config.dns.isEmpty()) return system_.setResolvers(iface, config.dns);
  return std::nullopt;
}

std::optional<QString> WireGuardGoBackend::bringUp(const QString &iface, const TunnelConfig &config,
                                                   const Step &beforePeers) {
  const auto error = configure(iface, config, beforePeers);
  if (error) tearDown(iface);
  return error;
}

void WireGuardGoBackend::stopDevice(const QString &iface) {
  if (auto process = devices_.take(iface)) {
    process->terminate();
    if (!process->waitForFinished(kStopGraceMs)) {
      process->kill();
      process->waitForFinished(kStopGraceMs);
    }
  }
}

void WireGuardGoBackend::tearDown(const QString &iface) {
  // Only what the journal lists: an interface of that name that the helper did not make
  // (the administrator's, another program's) is not touched.
  system_.undoAll();
  stopDevice(iface);
}

std::optional<qint64> WireGuardGoBackend::latestHandshake(const QString &iface) {
  const auto answer = uapiRequest(iface, "get=1\n\n");
  if (!answer) return std::nullopt;
  return newestHandshake(*answer);
}

bool WireGuardGoBackend::isAlive(const QString &iface) {
  const auto process = devices_.value(iface);
  return process && process->state() == QProcess::Running;
}
