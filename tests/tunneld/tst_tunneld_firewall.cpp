// The firewall batch and the service list are built from text the network or a client
// chose: anything that could break out of a rule must be refused, never written.
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "firewall.h"
#include "firewall_ruleset.h"
#include "service_addresses.h"

// Lets FirewallPolicy serve as a data column type.
Q_DECLARE_METATYPE(FirewallPolicy)

namespace {
// A valid Connected policy; each refusal row changes one field of a copy.
FirewallPolicy connectedPolicy() {
  FirewallPolicy policy;
  policy.mode = FirewallMode::Connected;
  policy.iface = QStringLiteral("pellora0");
  policy.mark = 0x706c7261;
  policy.endpoints = {{QHostAddress("10.200.0.2"), 51820}, {QHostAddress("fd00::2"), 443}};
  policy.dns = {QHostAddress("10.203.0.53"), QHostAddress("fd00:203::53")};
  return policy;
}

// The rules of the output chain, in order.
QStringList outputRules(const QByteArray &batch) {
  const QString text = QString::fromLatin1(batch);
  const int from = text.indexOf("chain output");
  const int to = text.indexOf("chain input");
  QStringList rules;
  for (const QString &line : text.mid(from, to - from).split('\n')) rules << line.trimmed();
  return rules;
}
}  // namespace

class TstTunneldFirewall : public QObject {
  Q_OBJECT
 private slots:
  void refusesValuesThatWouldLeaveTheRule_data() {
    QTest::addColumn<FirewallPolicy>("policy");
    // Copies the baseline and applies one change, so each row differs in exactly that field.
    auto with = [](auto change) {
      FirewallPolicy policy = connectedPolicy();
      change(policy);
      return policy;
    };
    QTest::newRow("quote in the interface")
        << with([](FirewallPolicy &p) { p.iface = "a\" accept #"; });
    QTest::newRow("blank in the interface") << with([](FirewallPolicy &p) { p.iface = "a b"; });
    // Sixteen characters is refused.
    QTest::newRow("interface too long")
        << with([](FirewallPolicy &p) { p.iface = "abcdefghijklmnop"; });
    QTest::newRow("interface like an option") << with([](FirewallPolicy &p) { p.iface = "-x"; });
    QTest::newRow("no interface") << with([](FirewallPolicy &p) { p.iface.clear(); });
    // A zero mark is refused like the bad texts.
    QTest::newRow("no mark") << with([](FirewallPolicy &p) { p.mark = 0; });
    QTest::newRow("table with a blank") << with([](FirewallPolicy &p) { p.table = "pellora x"; });
    QTest::newRow("table with a brace") << with([](FirewallPolicy &p) { p.table = "p{"; });
    QTest::newRow("scoped resolver")
        << with([](FirewallPolicy &p) { p.dns = {QHostAddress("fe80::1%eth0")}; });
    QTest::newRow("endpoint port 0") << with([](FirewallPolicy &p) {
      p.endpoints = {{QHostAddress("1.2.3.4"), 0}};
    });
    QTest::newRow("null service") << with([](FirewallPolicy &p) {
      p.services = {{"api.example", {QHostAddress(), 443}}};
    });
    // 65 resolvers on top of the baseline's two are refused.
    QTest::newRow("too many resolvers") << with([](FirewallPolicy &p) {
      for (int i = 0; i < 65; ++i) p.dns << QHostAddress(QStringLiteral("10.0.0.%1").arg(i));
    });
  }
  void refusesValuesThatWouldLeaveTheRule() {
    QFETCH(FirewallPolicy, policy);
    // An empty optional means refused; no batch text exists to be written.
    QVERIFY(!nftBatch(policy));
  }

  // Order is what keeps DNS from the LAN: resolvers are refused before the tunnel's and the
  // local network's accepts, and nothing after the last reject is reached.
  void dnsIsRefusedBeforeAnythingBroaderIsAccepted_data() {
    QTest::addColumn<FirewallMode>("mode");
    QTest::newRow("connected") << FirewallMode::Connected;
    QTest::newRow("blocked") << FirewallMode::Blocked;
  }
  void dnsIsRefusedBeforeAnythingBroaderIsAccepted() {
    QFETCH(FirewallMode, mode);
    FirewallPolicy policy = connectedPolicy();
    policy.mode = mode;
    policy.allowLan = true;
    policy.services = {{"api.example", {QHostAddress("10.77.0.1"), 18443}}};
    const auto batch = nftBatch(policy);
    QVERIFY(batch);
    // In Blocked mode there is no tunnel accept, so indexOf gives -1 and the comparison at 722 is
    // false, as expected.
    const QStringList rules = outputRules(*batch);
    const int dnsReject = rules.indexOf("meta l4proto udp th dport 53 reject");
    QVERIFY(dnsReject > 0);
    const int lan = rules.indexOf(QRegularExpression("^ip daddr \\{ 10\\.0\\.0\\.0/8.*accept$"));
    QVERIFY(lan > dnsReject);
    const int tunnel = rules.indexOf("oifname \"pellora0\" accept");
    QCOMPARE(tunnel > dnsReject, mode == FirewallMode::Connected);
    // The service port is opened only when blocked, the tunnel endpoint only when connected.
    QCOMPARE(rules.filter("tcp dport 18443").size(), mode == FirewallMode::Blocked ? 1 : 0);
    QCOMPARE(rules.filter("udp dport 51820").size(), mode == FirewallMode::Connected ? 1 : 0);
    // The endpoint only for the tunnel's own packets.
    for (const QString &rule : rules.filter("dport 51820")) QVERIFY(rule.startsWith("meta mark"));
  }

  void offRemovesTheTableEvenWhenItIsNotThere() {
    // The batch first declares the table, then deletes it, so the delete has a table to act on
    // even when none existed.
    const auto batch = nftBatch({FirewallMode::Off, "pellora_t1"});
    QVERIFY(batch);
    QCOMPARE(*batch, QByteArray("table inet pellora_t1\ndelete table inet pellora_t1\n"));
  }

  void readsTheServiceList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("entries");  // -1: refused
    // Empty text is a valid, empty list, not a refusal.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("names and addresses")
        << "api.pellora.test:18443,127.0.0.1:18480,[fd00::1]:443" << 3;
    QTest::newRow("port 0") << "api.test:0" << -1;
    QTest::newRow("port too big") << "api.test:65536" << -1;
    QTest::newRow("no port") << "api.test" << -1;
    QTest::newRow("blank") << "api test:443" << -1;
    QTest::newRow("quote") << "a\"b:443" << -1;
    QTest::newRow("braces") << "{a}:443" << -1;
    // An unbracketed IPv6 address is refused.
    QTest::newRow("v6 unbracketed") << "fd00::1:443" << -1;
    QTest::newRow("not v6 in brackets") << "[1.2.3.4]:443" << -1;
    QTest::newRow("empty entry") << "a.test:1,,b.test:2" << -1;
    // Nine entries, even when all are the same, are refused.
    QTest::newRow("too many") << QStringList(9, "a.test:1").join(',') << -1;
    QTest::newRow("name too long") << QString(254, 'a') + ":1" << -1;
  }
  void readsTheServiceList() {
    QFETCH(QString, text);
    QFETCH(int, entries);
    const auto list = parseServiceList(text);
    // -1 stands for a refused list in the entries column.
    QCOMPARE(list ? int(list->size()) : -1, entries);
  }

  void resolvesLiteralsAsTheyAre() {
    const auto list = parseServiceList("127.0.0.1:18480,[::ffff:10.1.2.3]:443,127.0.0.1:18480");
    QVERIFY(list);
    const QList<ServiceAddress> found = resolveServices(*list);
    // Mapped IPv4 is matched as IPv4; a repeated entry once.
    QCOMPARE(found, (QList<ServiceAddress>{{"127.0.0.1", {QHostAddress("127.0.0.1"), 18480}},
                                           {"::ffff:10.1.2.3", {QHostAddress("10.1.2.3"), 443}}}));
  }

  // A block recorded by a helper that died is read back with its services' names; a record
  // of an older helper, without names, with the address in the name's place.
  void readsTheRecordedServices_data() {
    QTest::addColumn<QJsonArray>("entry");
    QTest::addColumn<QString>("name");
    QTest::newRow("named") << QJsonArray{"10.77.0.1", 18443, "api.example"} << "api.example";
    QTest::newRow("older record") << QJsonArray{"10.77.0.1", 18443} << "10.77.0.1";
  }
  void readsTheRecordedServices() {
    QFETCH(QJsonArray, entry);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath("tunneld.state.firewall");
    // The record also holds a malformed entry, ["bad", 1]; recorded() must drop it and keep the
    // valid one.
    QVERIFY(StateJournal(path).record({{"kind", "firewall"},
                                       {"mode", "blocked"},
                                       {"table", "pellora"},
                                       {"allowLan", false},
                                       {"services", QJsonArray{entry, QJsonArray{"bad", 1}}}}));
    // Only the record is read through recorded(); the nft path is just given to the constructor.
    const auto recorded = Firewall(QStringLiteral("nft"), path).recorded();
    QVERIFY(recorded);
    QCOMPARE(recorded->services,
             (QList<ServiceAddress>{{name, {QHostAddress("10.77.0.1"), 18443}}}));
  }

  // The client reaches a blocked machine's services by the names it knows them under.
  void keepsTheNameOfEachAddress() {
    // Both names resolve to the same loopback address, so the policy keeps two named entries that
    // share one address.
    const auto list = parseServiceList("localhost:18480,127.0.0.1:18480");
    QVERIFY(list);
    FirewallPolicy policy{FirewallMode::Blocked};
    policy.services = resolveServices(*list);
    const HostPort loopback{QHostAddress("127.0.0.1"), 18480};
    QVERIFY(policy.services.contains(ServiceAddress{"localhost", loopback}));
    QVERIFY(policy.services.contains(ServiceAddress{"127.0.0.1", loopback}));
    // One rule for the address, whatever names it goes by.
    const auto batch = nftBatch(policy);
    QVERIFY(batch);
    // Only one accept rule for the address, however many names point at it.
    QCOMPARE(outputRules(*batch).count("ip daddr 127.0.0.1 tcp dport 18480 accept"), 1);
  }
};

QTEST_GUILESS_MAIN(TstTunneldFirewall)
#include "tst_tunneld_firewall.moc"
