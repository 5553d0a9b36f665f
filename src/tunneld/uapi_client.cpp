/*
 * Builds UAPI request bodies, sends one request over the device's local socket within a single
 * deadline, and splits the answer into key=value pairs. A uapiSetBody result is meant for
 * uapiRequest, and a get=1 answer from uapiRequest feeds newestHandshake.
 */
#include "uapi_client.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

QString uapiSocketPath(const QString &iface) {
  return QStringLiteral("/var/run/wireguard/%1.sock").arg(iface);
}

QByteArray uapiSetBody(const TunnelConfig &config, int fwmark) {
  QByteArray body = "set=1\n";
  body += "private_key=" + config.privateKey.toHex() + "\n";
  body += "fwmark=" + QByteArray::number(fwmark) + "\n";
  // replace_peers comes before the peers, so the listed peers replace every existing one.
  body += "replace_peers=true\n";
  for (const PeerConfig &peer : config.peers) {
    body += "public_key=" + peer.publicKey.toHex() + "\n";
    if (peer.presharedKey) body += "preshared_key=" + peer.presharedKey->toHex() + "\n";
    if (peer.endpoint) body += "endpoint=" + peer.endpoint->toLatin1() + "\n";
    if (peer.persistentKeepalive) {
      body +=
          "persistent_keepalive_interval=" + QByteArray::number(*peer.persistentKeepalive) + "\n";
    }
    body += "replace_allowed_ips=true\n";
    for (const IpPrefix &prefix : peer.allowedIps) {
      body += "allowed_ip=" + prefix.toString().toLatin1() + "\n";
    }
  }
  // The empty line after the last pair ends the request for the device.
  return body + "\n";
}

std::optional<UapiPairs> uapiRequest(const QString &iface, const QByteArray &request,
                                     int timeoutMs) {
  // One deadline, started before connecting, bounds writing and reading together, while the
  // connect wait gets the full timeout.
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(uapiSocketPath(iface));
  if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
  socket.write(request);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return std::nullopt;
  QByteArray answer;
  while (!answer.endsWith("\n\n")) {
    // Gives up past 1 MiB or once the deadline has passed.
    if (answer.size() > (1 << 20) || deadline.hasExpired()) return std::nullopt;
    if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime()))) {
      return std::nullopt;
    }
    answer += socket.readAll();
  }
  UapiPairs pairs;
  for (const QByteArray &line : answer.split('\n')) {
    const int eq = line.indexOf('=');
    // eq > 0 skips lines with no key, such as the empty ones at the end.
    if (eq > 0) pairs.append({line.left(eq), line.mid(eq + 1)});
  }
  // The answer must end with errno=0, and one with no pairs at all counts as a failure.
  if (pairs.isEmpty() || pairs.last().first != "errno" || pairs.last().second != "0") {
    return std::nullopt;
  }
  return pairs;
}

qint64 newestHandshake(const UapiPairs &answer) {
  qint64 newest = 0;
  for (const auto &[key, value] : answer) {
    // Peers reporting 0 and 120 give 120, and a value that is not a number counts as 0.
    if (key == "last_handshake_time_sec") newest = std::max(newest, value.toLongLong());
  }
  return newest;
}
