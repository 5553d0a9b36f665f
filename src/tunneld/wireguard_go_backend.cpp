#include "wireguard_go_backend.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <csignal>

#include "command_runner.h"
#include "uapi_client.h"

namespace {
constexpr int kDeviceStartMs = 5000;
constexpr int kStopGraceMs = 3000;
constexpr int kDefaultMtu = 1420;
}  // namespace

WireGuardGoBackend::WireGuardGoBackend(QString wireguardGo, QString ip)
    : wireguardGo_(std::move(wireguardGo)), ip_(std::move(ip)) {}

WireGuardGoBackend::~WireGuardGoBackend() {
  for (const QString &iface : devices_.keys()) tearDown(iface);
}

std::optional<QString> WireGuardGoBackend::ip(const QStringList &arguments) {
  const CommandResult result = runCommand(ip_, arguments);
  if (result.ok) return std::nullopt;
  return QStringLiteral("ip %1: %2").arg(arguments.join(' '), result.error);
}

bool WireGuardGoBackend::linkExists(const QString &iface) {
  return runCommand(ip_, {"link", "show", "dev", iface}).ok;
}

std::optional<QString> WireGuardGoBackend::startDevice(const QString &iface) {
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
  // Ready once its UAPI socket answers; waiting on the process also notices it dying.
  QDeadlineTimer deadline(kDeviceStartMs);
  while (!deadline.hasExpired()) {
    if (QFileInfo::exists(uapiSocketPath(iface)) && uapiRequest(iface, "get=1\n\n", 500)) {
      return std::nullopt;
    }
    if (process->waitForFinished(50)) return QStringLiteral("wireguard-go exited at start");
  }
  return QStringLiteral("wireguard-go did not become ready");
}

std::optional<QString> WireGuardGoBackend::bringUp(const QString &iface,
                                                   const TunnelConfig &config) {
  auto fail = [&](const QString &error) -> std::optional<QString> {
    tearDown(iface);
    return error;
  };
  if (auto error = startDevice(iface)) return fail(*error);
  if (!uapiRequest(iface, uapiSetBody(config))) return fail("the device refused the configuration");
  for (const IpPrefix &address : config.addresses) {
    if (auto error = ip({"address", "add", address.toString(), "dev", iface})) return fail(*error);
  }
  const QString mtu = QString::number(config.mtu.value_or(kDefaultMtu));
  if (auto error = ip({"link", "set", "dev", iface, "mtu", mtu, "up"})) return fail(*error);
  for (const PeerConfig &peer : config.peers) {
    for (const IpPrefix &prefix : peer.allowedIps) {
      if (prefix.isDefaultRoute()) {
        // Full-tunnel routing needs policy rules that keep the endpoint reachable.
        qWarning("route %s skipped: default routes are not taken over",
                 qPrintable(prefix.toString()));
        continue;
      }
      const QString family =
          prefix.address.protocol() == QAbstractSocket::IPv4Protocol ? "-4" : "-6";
      const auto error = ip({family, "route", "add", prefix.toString(), "dev", iface});
      // The kernel already routes an address's own prefix through the interface.
      if (error &&
          runCommand(ip_, {family, "route", "show", "exact", prefix.toString(), "dev", iface})
              .output.trimmed()
              .isEmpty()) {
        return fail(*error);
      }
    }
  }
  return std::nullopt;
}

void WireGuardGoBackend::tearDown(const QString &iface) {
  if (auto process = devices_.take(iface)) {
    process->terminate();
    if (!process->waitForFinished(kStopGraceMs)) {
      process->kill();
      process->waitForFinished(kStopGraceMs);
    }
  }
  // The tun device normally goes with its process; a leftover (from a helper that was
  // killed) is removed here, its addresses and routes with it.
  if (linkExists(iface)) {
    if (auto error = ip({"link", "delete", "dev", iface})) qWarning("%s", qPrintable(*error));
  }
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
