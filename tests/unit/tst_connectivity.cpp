/*
 * Checks that SysfsConnectivityMonitor turns a network tree and route tables into a set of
 * ConnectivityKind values. Each row writes a throwaway /sys-style link tree with addLink and /proc
 * route files with writeFile into a temporary directory, then builds the monitor on those two
 * roots and compares read() with the expected set. Other tests check that checkConnectivity throws
 * ConnectivityUnavailable when the roots do not exist, and that isOffline agrees with whether the
 * set holds None, an empty set not counting as offline.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/sysfs_connectivity_monitor.h"

// Lets ConnectivitySet serve as a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(ConnectivitySet)

namespace {
// One link of a fixture /sys/class/net: "name:type:operstate:flags[:devtype][:wireless|tun]".
void addLink(const QString &root, const QString &spec) {
  // Fields 0 to 3 are indexed without a size check, so every spec must have at least four; later
  // fields are optional.
  const QStringList f = spec.split(QLatin1Char(':'));
  // mkpath also creates root itself when missing, so the caller need not make the link directory's
  // parent.
  QDir(root).mkpath(f[0]);
  const QString dir = root + QLatin1Char('/') + f[0];
  auto write = [&](const QString &name, const QByteArray &text) {
    QFile file(dir + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text + '\n');
  };
  write(QStringLiteral("type"), f[1].toLatin1());
  write(QStringLiteral("operstate"), f[2].toLatin1());
  write(QStringLiteral("flags"), f[3].toLatin1());
  // INTERFACE is always written and DEVTYPE only for a non-empty fifth field;
  // "wwan0:519:up:0x1091:wwan" gives "INTERFACE=wwan0\nDEVTYPE=wwan", while "wlan0:...::wireless"
  // gives no DEVTYPE line.
  write(QStringLiteral("uevent"),
        "INTERFACE=" + f[0].toLatin1() +
            (f.size() > 4 && !f[4].isEmpty() ? "\nDEVTYPE=" + f[4].toLatin1() : ""));
  // A sixth field of "wireless" makes an empty wireless subdirectory and "tun" writes a tun_flags
  // file; any other value adds nothing.
  if (f.size() > 5 && f[5] == QLatin1String("wireless"))
    QDir(dir).mkpath(QStringLiteral("wireless"));
  if (f.size() > 5 && f[5] == QLatin1String("tun")) write(QStringLiteral("tun_flags"), "0x1001");
}

// Unlike addLink's files, the text is written as given with no newline added, so an empty
// QByteArray yields an empty file.
void writeFile(const QString &path, const QByteArray &text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Column header of the IPv4 route table; on its own it stands for a table with no routes.
const QByteArray kRouteHeader =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
}  // namespace

class TstConnectivity : public QObject {
  Q_OBJECT
 private slots:
  void kindsFromLinks_data() {
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QByteArray>("routes");
    QTest::addColumn<QByteArray>("routes6");
    QTest::addColumn<ConnectivitySet>("expected");
    using K = ConnectivityKind;
    // The header followed by a single route row on eth0.
    const QByteArray eth0Default =
        kRouteHeader + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    // One IPv6 route line on eth0, used with an IPv4 table that has only its header.
    const QByteArray v6Default =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";
    // With nothing but loopback the expected set holds None rather than being empty.
    QTest::newRow("only loopback") << QStringList{"lo:772:unknown:0x9"} << kRouteHeader
                                   << QByteArray() << ConnectivitySet{K::None};
    QTest::newRow("wired with default route")
        << QStringList{"lo:772:unknown:0x9", "eth0:1:up:0x1003"} << eth0Default << QByteArray()
        << ConnectivitySet{K::Ethernet};
    QTest::newRow("wired, IPv6 default only") << QStringList{"eth0:1:up:0x1003"} << kRouteHeader
                                              << v6Default << ConnectivitySet{K::Ethernet};
    // An up link with no route in either table is expected to count as None.
    QTest::newRow("wired link without a way out") << QStringList{"eth0:1:up:0x1003"} << kRouteHeader
                                                  << QByteArray() << ConnectivitySet{K::None};
    // A down operstate gives None even though eth0's route is present.
    QTest::newRow("administratively down") << QStringList{"eth0:1:down:0x1002"} << eth0Default
                                           << QByteArray() << ConnectivitySet{K::None};
    // Here the links are told apart by the wireless directory and the wireguard DEVTYPE, with only
    // the route header present, and both kinds are expected together.
    QTest::newRow("wifi and a WireGuard tunnel")
        << QStringList{"wlan0:1:up:0x1003::wireless", "pellora:65534:unknown:0x91:wireguard"}
        << kRouteHeader << QByteArray() << ConnectivitySet{K::Wifi, K::Vpn};
    QTest::newRow("tun device") << QStringList{"tun0:65534:unknown:0x1091::tun"} << kRouteHeader
                                << QByteArray() << ConnectivitySet{K::Vpn};
    QTest::newRow("modem") << QStringList{"wwan0:519:up:0x1091:wwan"} << kRouteHeader
                           << QByteArray() << ConnectivitySet{K::Mobile};
    QTest::newRow("bluetooth tethering")
        << QStringList{"bnep0:1:up:0x1003:bluetooth"} << kRouteHeader << QByteArray()
        << ConnectivitySet{K::Bluetooth};
  }

  void kindsFromLinks() {
    QFETCH(QStringList, links);
    QFETCH(QByteArray, routes);
    QFETCH(QByteArray, routes6);
    QFETCH(ConnectivitySet, expected);
    // The temporary directory and the sys and proc trees under it are removed when the row ends.
    QTemporaryDir tmp;
    const QString sys = tmp.filePath(QStringLiteral("sys"));
    const QString proc = tmp.filePath(QStringLiteral("proc"));
    QDir().mkpath(sys);
    QDir().mkpath(proc);
    for (const QString &l : links) addLink(sys, l);
    writeFile(proc + QStringLiteral("/route"), routes);
    writeFile(proc + QStringLiteral("/ipv6_route"), routes6);
    // Built only after every file is in place, so read sees the complete fixture.
    SysfsConnectivityMonitor monitor(sys, proc);
    QCOMPARE(monitor.read(), expected);
    // isOffline must be true exactly when the set holds None.
    QCOMPARE(isOffline(expected), expected.contains(ConnectivityKind::None));
  }

  void unavailableWithoutInterfaceInformation() {
    SysfsConnectivityMonitor monitor(QStringLiteral("/nonexistent/sys"),
                                     QStringLiteral("/nonexistent"));
    bool raised = false;
    // The coroutine is called and raised is checked with no event-loop turn in between, so the
    // test expects the throw to come without waiting.
    [&]() -> QCoro::Task<> {
      try {
        co_await monitor.checkConnectivity();
      } catch (const ConnectivityUnavailable &) {
        raised = true;
      }
    }();
    QVERIFY(raised);
  }

  // An empty set is not offline, unlike one holding None.
  void emptySetCountsAsConnected() { QVERIFY(!isOffline({})); }
};

QTEST_GUILESS_MAIN(TstConnectivity)
#include "tst_connectivity.moc"
