// pellora-cli through the real parts, with no display: pellora-devnet's real WireGuard nodes,
// the real pellora-tunneld in the road's client namespace, a Secret Service of this test's
// own, and the command line run as separate processes (its test twin, pointed at them).
// Covers sign-in, the lists, connect --wait, status, disconnect --wait, the exit code of
// each failure and the box held by a running command. Needs root (skipped otherwise).
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "../common/run_task.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "road_fixture.h"
#include "road_launcher.h"
#include "services/wireguard.h"

namespace {
constexpr int kCliTimeoutMs = 120000;
const QString kCoins1000 = QStringLiteral("1000000000000000000000");
const QString kStop = QStringLiteral("^//v1/services/[^/]+/stop$");

struct Run {
  int code = -1;
  QByteArray out;
  QByteArray err;
};

QJsonObject object(const QByteArray &line) { return QJsonDocument::fromJson(line).object(); }
}  // namespace

class TstCliE2e : public QObject {
  Q_OBJECT

 public:
  explicit TstCliE2e(QString skipReason) : skipReason_(std::move(skipReason)) {}

 private:
  QString skipReason_;
  RoadFixture road_;
  QTemporaryDir home_;
  QProcess bus_;
  QProcess keyring_;
  QProcessEnvironment env_;
  QString key_;  // the account signed in with a balance of 1000

  // A session bus and an unlocked keyring inside this namespace: the caller's bus may be an
  // abstract socket of another network namespace.
  bool startSecretService() {
    bus_.start(QStringLiteral("dbus-daemon"),
               {"--session", "--nofork", "--print-address=1", "--nopidfile"});
    if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(10000)) return false;
    const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
    env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    keyring_.setProcessEnvironment(env_);
    keyring_.setStandardOutputFile(QProcess::nullDevice());
    keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                   {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring_.waitForStarted(5000)) return false;
    keyring_.write("pw");
    keyring_.closeWriteChannel();
    // Ready once it owns the Secret Service's name on the bus.
    for (int i = 0; i < 100; ++i) {
      QProcess probe;
      probe.setProcessEnvironment(env_);
      probe.start(
          QStringLiteral("dbus-send"),
          {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
      probe.waitForFinished(5000);
      if (probe.readAllStandardOutput().contains("boolean true")) return true;
      QTest::qWait(100);
    }
    return false;
  }

  Run cli(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(QStringLiteral(PELLORA_CLI_TWIN_PATH), args);
    Run r;
    if (!p.waitForStarted(5000)) return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(kCliTimeoutMs)) {
      p.kill();
      p.waitForFinished(5000);
      qWarning("pellora-cli %s ran too long: %s", qPrintable(args.join(' ')),
               p.readAllStandardError().constData());
      return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (r.code != 0)
      qInfo("pellora-cli %s -> %d: %s", qPrintable(args.join(' ')), r.code, r.err.constData());
    return r;
  }

  bool login(const QString &key) { return cli({"login"}, key.toUtf8() + '\n').code == 0; }
  QJsonObject status() { return object(cli({"status", "--json"}).out); }
  bool tunnelUp() { return runTask(WireGuard(road_.channel()).isConnected()); }
  int stops() const { return road_.countRequests("GET", kStop); }
  // The public address the lookup sees from this namespace now.
  QString lookup() {
    ApiServices api(road_.endpoints());
    return runTask(api.fetchIpAddress()) ? Pref::localIp() : QStringLiteral("lookup failed");
  }
  QString firstCountry() {
    return object(cli({"countries", "--json"}).out)
        .value("countries")
        .toArray()
        .first()
        .toObject()
        .value("name")
        .toString();
  }

 private slots:
  void initTestCase() {
    if (!skipReason_.isEmpty()) QSKIP(qPrintable(skipReason_));
    QVERIFY2(road_.load(), "started outside the road's client namespace");
    QVERIFY(home_.isValid());
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Documents")));
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("run")));
    QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the command line must not need one.
    env_.remove(QStringLiteral("DISPLAY"));
    env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env_.insert(QStringLiteral("HOME"), home_.path());
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    QVERIFY2(startSecretService(), "no Secret Service");
    const ApiEndpoints endpoints = road_.endpoints();
    env_.insert(QStringLiteral("PELLORA_TWIN_API"), endpoints.apiBaseUrl);
    env_.insert(QStringLiteral("PELLORA_TWIN_LOOKUP"), endpoints.ipLookupUrl);
    env_.insert(QStringLiteral("PELLORA_TWIN_CA"), endpoints.extraCaFile);
    env_.insert(QStringLiteral("PELLORA_TWIN_SOCKET"), road_.folder(QStringLiteral("tunnel.sock")));
    env_.insert(QStringLiteral("PELLORA_TWIN_CREDENTIALS"),
                QStringLiteral("pellora-cli-e2e-%1").arg(::getpid()));
    Pref::setCredentialService(QStringLiteral("pellora-cli-e2e-test-%1").arg(::getpid()));
    runTask(Pref::initializeBoxIn(road_.folder(QStringLiteral("pref"))));
    QVERIFY2(road_.startHelper(), "pellora-tunneld did not start");
    key_ = RoadFixture::randomKey();
    QVERIFY(road_.createAccount(key_, kCoins1000));
  }

  void cleanup() {
    road_.clearRules();
    if (road_.helper() && road_.helper()->state() == QProcess::Running && tunnelUp())
      runTask(WireGuard(road_.channel()).stopVPN());
  }

  void cleanupTestCase() {
    if (!skipReason_.isEmpty()) return;
    road_.stopHelper();
    if (Pref::isInitialized()) runTask(Pref::resetForTesting());
    keyring_.terminate();
    keyring_.waitForFinished(5000);
    bus_.terminate();
    bus_.waitForFinished(5000);
  }

  // Before anyone signed in: every command says so, and bad words are refused as such.
  void signedOutAndBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::newRow("status") << QStringList{"status"} << QByteArray() << 3;
    QTest::newRow("connect") << QStringList{"connect", "--auto"} << QByteArray() << 3;
    QTest::newRow("countries") << QStringList{"countries"} << QByteArray() << 3;
    QTest::newRow("account") << QStringList{"account", "--json"} << QByteArray() << 3;
    QTest::newRow("logout") << QStringList{"logout"} << QByteArray() << 3;
    QTest::newRow("no command") << QStringList{} << QByteArray() << 2;
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray() << 2;
    QTest::newRow("unknown option") << QStringList{"status", "--bogus"} << QByteArray() << 2;
    QTest::newRow("extra argument") << QStringList{"status", "now"} << QByteArray() << 2;
    QTest::newRow("control character")
        << QStringList{"connect", "Ger\x1bmany"} << QByteArray() << 2;
    QTest::newRow("key as argument") << QStringList{"login", "abc"} << QByteArray() << 2;
    QTest::newRow("no key") << QStringList{"login"} << QByteArray() << 2;
    QTest::newRow("refused key") << QStringList{"login"} << QByteArray(64, 'f') + "\n" << 4;
  }
  void signedOutAndBadArguments() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    const Run r = cli(args, input);
    QCOMPARE(r.code, code);
    // One line on standard error, nothing on standard output.
    QVERIFY2(r.err.startsWith("pellora-cli: ") && r.err.count('\n') == 1, r.err.constData());
    QVERIFY(r.out.isEmpty());
  }

  void helpForEveryCommand() {
    for (const char *command :
         {"status", "connect", "disconnect", "countries", "account", "login", "logout"}) {
      const Run r = cli({QString::fromLatin1(command), "--help"});
      QCOMPARE(r.code, 0);
      QVERIFY2(r.out.contains("--help"), r.out.constData());
    }
    QVERIFY(cli({"--help"}).out.contains("Exit codes"));
  }

  void signsInAndLists() {
    QVERIFY(login(key_));
    const QJsonObject account = object(cli({"account", "--json"}).out);
    QCOMPARE(account.value("balance").toString(), QStringLiteral("1000.000"));
    QVERIFY(!account.value("depositAddress").toString().isEmpty());

    const QJsonArray countries =
        object(cli({"countries", "--json"}).out).value("countries").toArray();
    QCOMPARE(countries.size(), 2);  // DE and FR, one real node each
    const QJsonObject first = countries.first().toObject();
    QVERIFY(first.value("name").toString() < countries.last().toObject().value("name").toString());
    QCOMPARE(first.value("nodes").toInt(), 1);
    const QJsonArray nodes =
        object(cli({"countries", "--json", "--nodes", first.value("code").toString()}).out)
            .value("nodes")
            .toArray();
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(nodes.first().toObject().value("price").toString(), first.value("price").toString());
    QVERIFY(cli({"countries"}).out.contains(first.value("name").toString().toUtf8()));
  }

  // connect --wait brings a real tunnel up through the chosen country's node; disconnect
  // --wait takes it down, sends the stop request and the machine's own address is back.
  void connectsAndDisconnects() {
    QVERIFY(login(key_));
    const QString home = lookup();
    QCOMPARE(home, RoadFixture::kHomeIp);
    const QString country = firstCountry();
    QVERIFY(!country.isEmpty());
    const Run up = cli({"connect", country, "--wait"});
    QCOMPARE(up.code, 0);
    QVERIFY(up.out.contains("Connected"));
    QVERIFY(tunnelUp());  // still up after the command line has ended
    int k = road_.nodeAddress(1) == lookup() ? 1 : 2;
    QCOMPARE(lookup(), road_.nodeAddress(k));
    const QJsonObject now = status();
    QCOMPARE(now.value("status").toString(), QStringLiteral("Connected"));
    QCOMPARE(now.value("country").toString(), country);
    QCOMPARE(now.value("node").toString(), road_.nodeId(k));
    QCOMPARE(now.value("ip").toString(), road_.nodeAddress(k));

    // Connecting again to where it is connected changes nothing.
    QCOMPARE(cli({"connect", "--wait"}).code, 0);
    QVERIFY(tunnelUp());

    const int stopsBefore = stops();
    const Run down = cli({"disconnect", "--wait"});
    QCOMPARE(down.code, 0);
    QVERIFY(!tunnelUp());
    QCOMPARE(stops(), stopsBefore + 1);
    QCOMPARE(lookup(), RoadFixture::kHomeIp);
    const QJsonObject after = status();
    QCOMPARE(after.value("status").toString(), QStringLiteral("Disconnected"));
    QCOMPARE(after.value("ip").toString(), RoadFixture::kHomeIp);
    // Nothing left to take down.
    QCOMPARE(cli({"disconnect"}).code, 0);
    QCOMPARE(stops(), stopsBefore + 1);
  }

  // Choosing the other country while connected: the first node's service is stopped before
  // the tunnel comes up through the second.
  void switchesCountry() {
    QVERIFY(login(key_));
    const QJsonArray countries =
        object(cli({"countries", "--json"}).out).value("countries").toArray();
    const QString first = countries.first().toObject().value("code").toString();
    const QString second = countries.last().toObject().value("code").toString();
    QCOMPARE(cli({"connect", first, "--wait"}).code, 0);
    const QString firstNode = status().value("node").toString();
    const int stopsBefore = stops();
    QCOMPARE(cli({"connect", second, "--wait"}).code, 0);
    QVERIFY(tunnelUp());
    const QJsonObject now = status();
    QVERIFY(now.value("node").toString() != firstNode);
    QCOMPARE(lookup(), now.value("ip").toString());
    QCOMPARE(stops(), stopsBefore + 1);
    QCOMPARE(cli({"disconnect", "--wait"}).code, 0);
    QCOMPARE(stops(), stopsBefore + 2);
  }

  // Ctrl-C (SIGINT) while a start is under way ends it as the window's close does: the
  // service it started is stopped before the program ends.
  void interruptStopsTheStartUnderWay() {
    QVERIFY(login(key_));
    QVERIFY(
        road_.addRules(QJsonDocument::fromJson(
                           "[{\"path\":\"//v1/services/*/info\",\"body\":{\"is_ready\":false}}]")
                           .array()));
    const int startsBefore = road_.countRequests("POST", QStringLiteral("^//v1/services/vpn$"));
    const int stopsBefore = stops();
    QProcess connect;
    connect.setProcessEnvironment(env_);
    connect.start(QStringLiteral(PELLORA_CLI_TWIN_PATH), {"connect", "--auto", "--wait"});
    QVERIFY(connect.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(road_.countRequests("POST", QStringLiteral("^//v1/services/vpn$")),
                              startsBefore + 1, 30000);
    ::kill(pid_t(connect.processId()), SIGINT);
    QVERIFY(connect.waitForFinished(20000));
    QCOMPARE(connect.exitCode(), 130);
    QCOMPARE(stops(), stopsBefore + 1);
    QVERIFY(!tunnelUp());
  }

  // The exit code of each way a connect fails; none leaves a tunnel up.
  void failures_data() {
    QTest::addColumn<QString>("balance");  // of a fresh account; empty: the main one
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("helper");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    const QStringList autoConnect{"connect", "--auto", "--wait"};
    QTest::newRow("balance too low")
        << "5000000000000000" << QByteArray() << true << autoConnect << 6;
    QTest::newRow("no network") << ""
                                << QByteArray(
                                       "[{\"path\":\"//v1/accounts/balance\",\"status\":503}]")
                                << true << autoConnect << 5;
    QTest::newRow("helper unreachable") << "" << QByteArray() << false << autoConnect << 7;
    QTest::newRow("status without helper")
        << "" << QByteArray() << false << QStringList{"status"} << 7;
    QTest::newRow("unknown country")
        << "" << QByteArray() << true << QStringList{"connect", "Atlantis"} << 2;
    QTest::newRow("unknown node") << "" << QByteArray() << true
                                  << QStringList{"connect", "--node", "4242424242"} << 2;
    QTest::newRow("two choices") << "" << QByteArray() << true
                                 << QStringList{"connect", "--auto", "--node", "1"} << 2;
  }
  void failures() {
    QFETCH(QString, balance);
    QFETCH(QByteArray, rules);
    QFETCH(bool, helper);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QString key = key_;
    if (!balance.isEmpty()) {
      key = RoadFixture::randomKey();
      QVERIFY(road_.createAccount(key, balance));
    }
    QVERIFY(login(key));
    if (!rules.isEmpty()) QVERIFY(road_.addRules(QJsonDocument::fromJson(rules).array()));
    if (!helper) road_.stopHelper();
    const Run r = cli(args);
    if (!helper) QVERIFY(road_.startHelper());
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.startsWith("pellora-cli: ") && r.err.count('\n') == 1, r.err.constData());
    QVERIFY(!tunnelUp());
  }

  // A command that runs on (status --watch) holds the box: another command line waits a
  // moment and then says the preferences are busy instead of writing them too.
  void watchHoldsTheBox() {
    QVERIFY(login(key_));
    QProcess watch;
    watch.setProcessEnvironment(env_);
    watch.start(QStringLiteral(PELLORA_CLI_TWIN_PATH), {"status", "--watch", "--json"});
    QVERIFY(watch.waitForStarted(5000));
    QVERIFY(watch.waitForReadyRead(20000));
    const QJsonObject first = object(watch.readLine());
    QCOMPARE(first.value("status").toString(), QStringLiteral("Disconnected"));
    const Run other = cli({"status"});
    QCOMPARE(other.code, 8);
    watch.terminate();
    QVERIFY(watch.waitForFinished(15000));
    QCOMPARE(watch.exitCode(), 130);
    QCOMPARE(cli({"status"}).code, 0);
  }

  // Signing in with another key while connected: the first account's service can only be
  // stopped with its own key, so it is signed out (and its service stopped) first.
  void loginAsAnotherStopsTheFirst() {
    QVERIFY(login(key_));
    QCOMPARE(cli({"connect", "--auto", "--wait"}).code, 0);
    const int stopsBefore = stops();
    const QString other = RoadFixture::randomKey();
    QVERIFY(road_.createAccount(other, kCoins1000));
    QVERIFY(login(other));
    QVERIFY(!tunnelUp());
    QCOMPARE(stops(), stopsBefore + 1);
    QCOMPARE(status().value("status").toString(), QStringLiteral("Disconnected"));
  }

  void logoutSignsOut() {
    QVERIFY(login(key_));
    QCOMPARE(cli({"connect", "--auto", "--wait"}).code, 0);
    QVERIFY(tunnelUp());
    const int stopsBefore = stops();
    QCOMPARE(cli({"logout"}).code, 0);
    QVERIFY(!tunnelUp());
    QCOMPARE(stops(), stopsBefore + 1);
    QCOMPARE(cli({"status"}).code, 3);
  }
};

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString missing = road::missingPrerequisite();
  if (missing.isEmpty() && road::networkFromEnvironment().isEmpty())
    return road::runInsideFreshNetwork(app.arguments().mid(1));
  TstCliE2e test(missing);
  return QTest::qExec(&test, argc, argv);
}

#include "tst_cli_e2e.moc"
