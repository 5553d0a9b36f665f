/*
 * Reports connectivity on Linux by reading interface folders under a sysfs net path and route
 * tables under a proc net path, both given to the constructor. read sorts each up, non-loopback
 * link into a kind by its files and device type; a link of no other kind counts as Ethernet only
 * when it holds a default route. checkConnectivity answers once. Change notices come from a poll
 * timer that starts when the first listener connects and stops on the first tick after the last
 * one leaves; last_ holds the set each tick compares against.
 */
#include "platform/sysfs_connectivity_monitor.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>

#include "util/delay.h"

namespace {
constexpr unsigned kIffUp = 0x1;
constexpr int kArphrdNone = 65534;  // WireGuard and TUN links
constexpr int kArphrdRawIp = 519;   // some WWAN modems

QByteArray readTrimmed(const QString &path) {
  QFile f(path);
  // A missing or unreadable file gives an empty array, which then matches none of the checks.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(4096).trimmed();
}

QByteArray devType(const QString &linkDir) {
  const QByteArray uevent = readTrimmed(linkDir + QStringLiteral("/uevent"));
  for (const QByteArray &line : uevent.split('\n')) {
    // Returns the text after "DEVTYPE=", such as "wlan" or "wireguard", or empty when no such line
    // exists.
    if (line.startsWith("DEVTYPE=")) return line.mid(8);
  }
  return {};
}
}  // namespace

SysfsConnectivityMonitor::SysfsConnectivityMonitor(QString sysClassNet, QString procNet,
                                                   QObject *parent)
    : ConnectivityMonitor(parent),
      sysClassNet_(std::move(sysClassNet)),
      procNet_(std::move(procNet)) {
  connect(&pollTimer_, &QTimer::timeout, this, &SysfsConnectivityMonitor::poll);
}

QCoro::Task<ConnectivitySet> SysfsConnectivityMonitor::checkConnectivity() {
  if (!QDir(sysClassNet_).exists()) {
    throw ConnectivityUnavailable("no network interface information on this system");
  }
  co_return read();
}

QSet<QString> SysfsConnectivityMonitor::linksWithDefaultRoute() const {
  QSet<QString> links;
  // IPv4: Iface Destination Gateway Flags ... Mask; default = destination and mask 0.
  const QList<QByteArray> v4 = readTrimmed(procNet_ + QStringLiteral("/route")).split('\n');
  // Starts at 1 to skip the header line of the IPv4 table.
  for (qsizetype i = 1; i < v4.size(); ++i) {
    const QList<QByteArray> f = v4[i].simplified().split(' ');
    if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000") links.insert(f[0]);
  }
  // IPv6: dest(32 hex) prefixlen src srclen nexthop metric ref use flags iface.
  const QList<QByteArray> v6 = readTrimmed(procNet_ + QStringLiteral("/ipv6_route")).split('\n');
  for (const QByteArray &line : v6) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // An all-zero destination with prefix length 00 is the ::/0 route; routes on lo are skipped.
    if (f.size() >= 10 && f[1] == "00" && f[0] == QByteArray(32, '0') && f[9] != "lo") {
      links.insert(f[9]);
    }
  }
  return links;
}

ConnectivitySet SysfsConnectivityMonitor::read() const {
  ConnectivitySet kinds;
  const QSet<QString> routed = linksWithDefaultRoute();
  const QStringList links = QDir(sysClassNet_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &name : links) {
    const QString dir = sysClassNet_ + QLatin1Char('/') + name;
    // Read as hex. A missing or unparsable file gives 0, and the link is then skipped as down.
    const unsigned flags = readTrimmed(dir + QStringLiteral("/flags")).toUInt(nullptr, 16);
    const QByteArray oper = readTrimmed(dir + QStringLiteral("/operstate"));
    const int type = readTrimmed(dir + QStringLiteral("/type")).toInt();
    if (name == QLatin1String("lo") || !(flags & kIffUp)) continue;
    // Links whose operstate is "unknown" still count; any other state, such as "down", skips the
    // link.
    if (oper != "up" && oper != "unknown") continue;
    const QByteArray dt = devType(dir);
    // The checks run in this order and a link gets only the first kind it matches, so a wireless
    // link is never also counted as a VPN.
    if (QFile::exists(dir + QStringLiteral("/wireless")) ||
        QFile::exists(dir + QStringLiteral("/phy80211")) || dt == "wlan") {
      kinds.insert(ConnectivityKind::Wifi);
    } else if (dt == "wireguard" || QFile::exists(dir + QStringLiteral("/tun_flags")) ||
               type == kArphrdNone) {
      kinds.insert(ConnectivityKind::Vpn);
    } else if (dt == "wwan" || type == kArphrdRawIp) {
      kinds.insert(ConnectivityKind::Mobile);
    } else if (dt == "bluetooth" || name.startsWith(QLatin1String("bnep"))) {
      kinds.insert(ConnectivityKind::Bluetooth);
    } else if (routed.contains(name)) {
      kinds.insert(ConnectivityKind::Ethernet);
    }
  }
  // No qualifying link means offline: isOffline tests for None, and an empty set would count as
  // connected.
  if (kinds.isEmpty()) kinds.insert(ConnectivityKind::None);
  return kinds;
}

void SysfsConnectivityMonitor::connectNotify(const QMetaMethod &signal) {
  // Poll only while someone follows the changes; the kernel offers no change event in sysfs.
  if (signal == QMetaMethod::fromSignal(&ConnectivityMonitor::connectivityChanged) &&
      !pollTimer_.isActive()) {
    // The baseline is taken now, so the first tick emits only a change made after the listener
    // connected.
    last_ = read();
    pollTimer_.start(Delay::scaled(std::chrono::seconds(2)));
  }
}

void SysfsConnectivityMonitor::poll() {
  // The timer stops on the first tick after the last listener disconnects, and the next
  // connectNotify restarts it.
  if (!isSignalConnected(QMetaMethod::fromSignal(&ConnectivityMonitor::connectivityChanged))) {
    pollTimer_.stop();
    return;
  }
  ConnectivitySet now = read();
  // Emits only when the set changed, passing the new set.
  if (now != last_) {
    last_ = now;
    emit connectivityChanged(now);
  }
}
