// pellora-devnet --real-nodes: the services answer inside the client namespace, a started
// service's configuration brings a WireGuard tunnel up (set up by hand here with ip/wg), the
// lookup and DNS see the node's address through it, /stop removes the peer, and nothing of
// the network outlives the simulator, also when it was killed.
#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// code stays -1 when the program did not start, ran past its time or did not exit normally.
struct Result {
  int code = -1;
  QByteArray out;
  QByteArray err;
};

// One command, no shell, at most `timeoutMs`.
Result run(const QString &program, const QStringList &args, const QByteArray &input = {},
           int timeoutMs = 10000) {
  QProcess p;
  p.start(program, args);
  Result r;
  if (!p.waitForStarted(5000)) return r;
  // The input is written and the channel closed, so commands that read stdin, such as wg pubkey,
  // see its end.
  p.write(input);
  p.closeWriteChannel();
  // On timeout the process is killed, and an empty result with code -1 is returned.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(2000);
    return r;
  }
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

Result inNamespace(const QString &ns, const QStringList &args, const QByteArray &input = {}) {
  return run(QStringLiteral("ip"), QStringList{"netns", "exec", ns} + args, input);
}

// "[Section]" lines dropped, "Key = Value" kept.
QHash<QString, QString> parseConfig(const QString &text) {
  QHash<QString, QString> keys;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    // Splits at the first '=', so base64 keys keep their trailing '=' padding. A key in a later
    // section replaces the same key from an earlier one.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return keys;
}

}  // namespace

class TestNetsim : public QObject {
  Q_OBJECT

 private:
  // The pid keeps concurrent runs apart. Every namespace, interface and socket that leftovers()
  // looks for starts with this prefix and a dash.
  QString prefix_ = QStringLiteral("pnt%1").arg(::getpid() % 100000);
  QTemporaryDir dir_;
  QProcess devnet_;
  QJsonObject ready_;
  // The client's wireguard-go, started in each data row and stopped at its end.
  QProcess clientWireGuard_;

  QString clientNs() const { return prefix_ + QStringLiteral("-client"); }
  QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
  QJsonObject network() const { return ready_.value("network").toObject(); }
  // k is 1-based, matching the data rows' node numbers.
  QJsonObject node(int k) const { return network().value("nodes").toArray().at(k - 1).toObject(); }

  bool startDevnet() {
    devnet_.setProgram(QStringLiteral(PELLORA_DEVNET_BINARY));
    devnet_.setArguments({"--real-nodes", "2", "--net-prefix", prefix_, "--countries", "DE,FR",
                          "--ready-after", "0", "--ca-file", caFile()});
    // Only stdout is read for the ready line; the simulator's stderr goes straight to the test
    // log.
    devnet_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    devnet_.start();
    QDeadlineTimer deadline(30000);
    QByteArray out;
    // Gives up after 30 s or as soon as the simulator exits.
    while (!deadline.hasExpired() && devnet_.state() != QProcess::NotRunning) {
      devnet_.waitForReadyRead(200);
      out += devnet_.readAllStandardOutput();
      // The ready line carries JSON after the 21-character marker. Waiting for its newline keeps a
      // half-written line from being parsed.
      const qsizetype at = out.indexOf("pellora-devnet ready ");
      if (at >= 0 && out.indexOf('\n', at) > 0) {
        ready_ =
            QJsonDocument::fromJson(out.mid(at + 21, out.indexOf('\n', at) - at - 21)).object();
        return true;
      }
    }
    return false;
  }

  void stopDevnet() {
    if (devnet_.state() == QProcess::NotRunning) return;
    // Sends SIGTERM first so the simulator can remove its network, and kills it only after 15 s.
    devnet_.terminate();
    if (!devnet_.waitForFinished(15000)) devnet_.kill();
    devnet_.waitForFinished(2000);
  }

  // Everything on the machine that carries this run's prefix.
  QStringList leftovers() const {
    QStringList found;
    const QString listing = QString::fromUtf8(run("ip", {"netns"}).out);
    for (const QString &line : listing.split(QLatin1Char('\n')))
      if (line.startsWith(prefix_ + QLatin1Char('-'))) found << line.section(' ', 0, 0);
    for (const QString &s : QDir("/run/wireguard").entryList(QDir::System | QDir::Files))
      if (s.startsWith(prefix_ + QLatin1Char('-'))) found << "socket " + s;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
      QFile cmdline("/proc/" + pid + "/cmdline");
      // cmdline arguments are NUL-separated, so this matches a "-f" argument followed by a name
      // starting with prefix-wg. The client's own prefix-c tunnel does not match.
      if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) &&
          cmdline.readAll().contains(QByteArray("-f\0", 3) + prefix_.toUtf8() + "-wg"))
        found << "process " + pid;
    }
    // The client namespace's resolver directory and the simulator's run record also count as
    // remains.
    if (QFileInfo::exists("/etc/netns/" + clientNs())) found << "/etc/netns/" + clientNs();
    if (QFileInfo::exists("/run/pellora-devnet/" + prefix_ + ".json")) found << "run record";
    return found;
  }

  Result curl(const QStringList &args) {
    // -m 5 caps each request at five seconds, and --cacert lets curl check the simulator's
    // certificate.
    return inNamespace(clientNs(),
                       QStringList{"curl", "-sS", "-m", "5", "--cacert", caFile()} + args);
  }

  QJsonObject api(const QString &path, const QByteArray &body = {}) {
    QStringList args{"-H", "Authorization: " + ready_.value("demoKey").toString()};
    if (!body.isEmpty())
      args << "-H"
           << "Content-Type: application/json"
           << "-d" << body;
    const Result r = curl(args << "https://api.pellora.test:18443/" + path);
    // Returns an empty object when curl fails or the body is not a JSON object.
    return QJsonDocument::fromJson(r.out).object();
  }

  QJsonObject lookup() {
    return QJsonDocument::fromJson(curl({"http://10.77.0.1:18480/lookup/"}).out).object();
  }

  QStringList nodePeers(int k) {
    const Result r = inNamespace(node(k).value("namespace").toString(),
                                 {"wg", "show", node(k).value("interface").toString(), "peers"});
    // wg show peers prints one public key per line.
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  void stopClientTunnel() {
    if (clientWireGuard_.state() == QProcess::NotRunning) return;
    clientWireGuard_.terminate();
    if (!clientWireGuard_.waitForFinished(5000)) clientWireGuard_.kill();
    clientWireGuard_.waitForFinished(2000);
  }

 private slots:
  void initTestCase() {
    // Skips rather than fails where namespaces or a tun device cannot be made.
    if (::geteuid() != 0) QSKIP("needs root: builds network namespaces");
    if (!QFileInfo::exists("/dev/net/tun")) QSKIP("no /dev/net/tun for wireguard-go");
    QVERIFY(dir_.isValid());
    // Must start empty, so later leftovers() checks see only this run.
    QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(", ")));
    QVERIFY(startDevnet());
    QCOMPARE(network().value("nodes").toArray().size(), 2);
  }

  void cleanupTestCase() {
    stopClientTunnel();
    stopDevnet();
    // Falls back to the simulator's own teardown if stopping left something behind.
    if (::geteuid() == 0 && !leftovers().isEmpty())
      run(PELLORA_DEVNET_BINARY, {"--teardown", "--net-prefix", prefix_});
  }

  void refusesWithoutRoot() {
    // Runs a separate simulator as another user. It must exit with code 2 and say why on stderr.
    const Result r = run("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     PELLORA_DEVNET_BINARY, "--real-nodes", "1"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("needs root"), r.err.constData());
  }

  void servicesAnswerInClientNamespace() {
    // By name (the namespace's resolver is the simulator's DNS) and over TLS for that name.
    const QJsonObject account = api("/v1/accounts");
    QVERIFY2(account.value("deposit_address").toString().startsWith("corv1"),
             QJsonDocument(account).toJson().constData());
    const QJsonObject home = lookup();
    // Outside any tunnel, the lookup reports the client's own address and country.
    QCOMPARE(home.value("ip").toString(), QStringLiteral("10.77.100.2"));
    QCOMPARE(home.value("country").toString(), QStringLiteral("Netherlands"));
    // The nodes of the list are the real nodes, at their endpoints.
    const QJsonArray list =
        QJsonDocument::fromJson(curl({"-H", "Authorization: " + ready_.value("demoKey").toString(),
                                      "https://10.77.0.1:18443//v1/services/vpn"})
                                    .out)
            .array();
    QCOMPARE(list.size(), 2);
    // Service entries follow the order of the network's nodes.
    QCOMPARE(list.at(1).toObject().value("ip").toString(), node(2).value("address").toString());
  }

  void serviceTunnelsThroughItsNode_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("country");
    // The countries match --countries DE,FR in node order.
    QTest::newRow("node 1") << 1 << "Germany";
    QTest::newRow("node 2") << 2 << "France";
  }

  void serviceTunnelsThroughItsNode() {
    QFETCH(int, k);
    QFETCH(QString, country);
    const qint64 nodeId = node(k).value("node_id").toInteger();
    const QString uuid =
        api("/v1/services/vpn",
            QStringLiteral(R"({"node_id":%1,"kind":"vpn","subkind":"wg"})").arg(nodeId).toUtf8())
            .value("uuid")
            .toString();
    QVERIFY(!uuid.isEmpty());
    const QJsonObject info = api("/v1/services/" + uuid + "/info");
    QCOMPARE(info.value("is_ready").toBool(), true);
    QCOMPARE(info.value("ip").toString(), node(k).value("address").toString());
    QCOMPARE(info.value("country").toString(), country);
    const auto config = parseConfig(info.value("config").toString());
    QCOMPARE(config.value("Endpoint"), node(k).value("endpoint").toString());
    QCOMPARE(config.value("AllowedIPs"), QStringLiteral("0.0.0.0/0"));
    QCOMPARE(config.value("DNS"), QStringLiteral("10.77.0.1"));
    // Each client address lies in 10.78.k.
    QVERIFY(config.value("Address").startsWith(QStringLiteral("10.78.%1.").arg(k)));

    // The node let exactly this client in.
    const QByteArray privateKey = config.value("PrivateKey").toLatin1();
    // The public key is derived from the config's private key so it can be found among the node's
    // peers.
    const QString publicKey =
        QString::fromLatin1(run("wg", {"pubkey"}, privateKey + "\n").out.trimmed());
    QVERIFY(nodePeers(k).contains(publicKey));

    // The tunnel by hand: only the services' address goes through it, the endpoint not.
    const QString wgName = prefix_ + "-c";
    clientWireGuard_.setProcessEnvironment([] {
      auto env = QProcessEnvironment::systemEnvironment();
      // Foreground mode keeps wireguard-go as the QProcess child, so terminating that process ends
      // the tunnel.
      env.insert("WG_PROCESS_FOREGROUND", "1");
      env.insert("LOG_LEVEL", "error");
      return env;
    }());
    clientWireGuard_.setProcessChannelMode(QProcess::ForwardedChannels);
    clientWireGuard_.start("ip", {"netns", "exec", clientNs(), "wireguard-go", "-f", wgName});
    QVERIFY(clientWireGuard_.waitForStarted(5000));
    // The control socket must exist before wg can configure the interface.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists("/run/wireguard/" + wgName + ".sock"), 5000);
    QCOMPARE(inNamespace(clientNs(),
                         {"wg", "set", wgName, "private-key", "/dev/stdin", "peer",
                          config.value("PublicKey"), "endpoint", config.value("Endpoint"),
                          "allowed-ips", config.value("AllowedIPs"), "persistent-keepalive", "1"},
                         privateKey + "\n")
                 .code,
             0);
    QCOMPARE(
        inNamespace(clientNs(), {"ip", "addr", "add", config.value("Address"), "dev", wgName}).code,
        0);
    QCOMPARE(inNamespace(clientNs(), {"ip", "link", "set", wgName, "up"}).code, 0);
    QCOMPARE(inNamespace(clientNs(), {"ip", "route", "add", "10.77.0.1/32", "dev", wgName}).code,
             0);

    // latest-handshakes prints the key, a tab, then seconds. A missing second field reads as 0, so
    // this waits for the first handshake.
    QTRY_VERIFY_WITH_TIMEOUT(inNamespace(clientNs(), {"wg", "show", wgName, "latest-handshakes"})
                                     .out.trimmed()
                                     .split('\t')
                                     .value(1)
                                     .toLongLong() > 0,
                             10000);
    const QJsonObject through = lookup();
    // Through the tunnel, the service sees the node's address as the asker.
    QCOMPARE(through.value("ip").toString(), node(k).value("address").toString());
    QCOMPARE(through.value("country").toString(), country);
    QCOMPARE(through.value("city").toString(), info.value("city").toString());
    const Result name = inNamespace(clientNs(), {"getent", "hosts", "whoami.pellora.test"});
    QCOMPARE(QString::fromUtf8(name.out).section(' ', 0, 0), node(k).value("address").toString());

    // /stop asked through the tunnel still gets its answer; then the node forgets the client.
    QCOMPARE(api("/v1/services/" + uuid + "/stop").value("status").toString(),
             QStringLiteral("stopped"));
    QTRY_VERIFY_WITH_TIMEOUT(!nodePeers(k).contains(publicKey), 5000);
    // Stopping the client removes its interface and route, so the next lookup goes direct again
    // and the next data row can reuse the interface name.
    stopClientTunnel();
    QCOMPARE(lookup().value("ip").toString(), QStringLiteral("10.77.100.2"));
  }

  void exitRemovesEverything() {
    // Slots run in declaration order, so the simulator from initTestCase is still up. Seeing
    // remains first proves leftovers() detects its network.
    QVERIFY(!leftovers().isEmpty());
    stopDevnet();
    QCOMPARE(devnet_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(leftovers(), QStringList());
  }

  void killedRunIsCleanedAtNextStart() {
    QVERIFY(startDevnet());
    const qint64 pid = devnet_.processId();
    ::kill(pid_t(pid), SIGKILL);
    QVERIFY(devnet_.waitForFinished(5000));
    QVERIFY2(leftovers().size() >= 4, qPrintable(leftovers().join(", ")));  // the namespaces

    // The next start removes them and builds afresh; its exit leaves nothing.
    QVERIFY(startDevnet());
    // A fresh start works despite the killed run's remains.
    QCOMPARE(lookup().value("ip").toString(), QStringLiteral("10.77.100.2"));
    stopDevnet();
    QCOMPARE(leftovers(), QStringList());

    // Or the same without a next run, as the script's "down" does.
    QVERIFY(startDevnet());
    ::kill(pid_t(devnet_.processId()), SIGKILL);
    QVERIFY(devnet_.waitForFinished(5000));
    // --teardown removes a dead run's network by its prefix alone.
    QCOMPARE(run(PELLORA_DEVNET_BINARY, {"--teardown", "--net-prefix", prefix_}).code, 0);
    QCOMPARE(leftovers(), QStringList());
  }
};

QTEST_GUILESS_MAIN(TestNetsim)
#include "tst_netsim.moc"
