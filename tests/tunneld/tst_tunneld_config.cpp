#include <QTest>

#include "tunnel_config.h"

namespace {
const QString kKey = QStringLiteral("YAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");

QString config(const QString &interfaceExtra, const QString &peerExtra = {}) {
  return "[Interface]\nPrivateKey = " + kKey + "\nAddress = 10.0.0.2/32\n" + interfaceExtra +
         "\n[Peer]\nPublicKey = " + kKey +
         "\nAllowedIPs = 10.0.0.0/24\nEndpoint = 1.2.3.4:51820\n" + peerExtra;
}
}  // namespace

class TstTunneldConfig : public QObject {
  Q_OBJECT
 private slots:
  void readsTheSchema() {
    const auto parsed = parseTunnelConfig(
        "# comment\r\n[interface]\r\nprivatekey=" + kKey +
        "\r\nAddress = 10.0.0.2/24, fd00::2/64\r\nDNS = 1.1.1.1\r\nMTU = 1380\r\n"
        "[Peer]\nPublicKey = " +
        kKey + "\nPresharedKey = " + kKey +
        "\nAllowedIPs = 10.9.8.7/16,::/0\nEndpoint = [fd00::1]:51820\nPersistentKeepalive = 25\n"
        "[Peer]\nPublicKey = " +
        kKey + "\n");
    QVERIFY(std::holds_alternative<TunnelConfig>(parsed));
    const auto &c = std::get<TunnelConfig>(parsed);
    QCOMPARE(c.privateKey.size(), 32);
    QCOMPARE(c.addresses.size(), 2);
    QCOMPARE(c.mtu, std::optional(1380));
    QCOMPARE(c.peers.size(), 2);
    QCOMPARE(c.peers[0].allowedIps.value(0).toString(), QString("10.9.0.0/16"));
    QVERIFY(c.peers[0].allowedIps.value(1).isDefaultRoute());
    QCOMPARE(c.peers[0].endpoint, std::optional<QString>("[fd00::1]:51820"));
    QCOMPARE(c.peers[0].persistentKeepalive, std::optional(25));
    QVERIFY(!c.peers[1].endpoint);
  }

  void refusesWhatIsOutsideTheSchema_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    for (const char *key : {"PreUp", "PostUp", "PreDown", "PostDown", "SaveConfig", "Table",
                            "FwMark", "ListenPort", "Whatever"}) {
      QTest::newRow(key) << config(QString(key) + " = x") << QString(key);
    }
    QTest::newRow("lower-case hook") << config("postup = rm -rf /") << "postup";
    QTest::newRow("peer key in interface") << config("Endpoint = 1.2.3.4:1") << "Endpoint";
    QTest::newRow("interface key in peer") << config({}, "MTU = 1400") << "MTU";
    QTest::newRow("bad key") << config({}, "PresharedKey = short") << "PresharedKey";
    QTest::newRow("hostname endpoint") << config({}, "Endpoint = vpn.example:51820") << "Endpoint";
    QTest::newRow("option-like address") << config("Address = -dev") << "Address";
    QTest::newRow("loose prefix") << config("Address = 10.1/8") << "Address";
    QTest::newRow("mtu out of range") << config("MTU = 70000") << "MTU";
    QTest::newRow("no private key") << "[Interface]\n[Peer]\nPublicKey = " + kKey << "PrivateKey";
    QTest::newRow("no public key") << config({}, "[Peer]\nAllowedIPs = 10.1.0.0/16") << "PublicKey";
    QTest::newRow("unknown section") << config({}, "[Route]\n") << "section";
    QTest::newRow("key outside sections") << "Address = 1.2.3.4\n" + config({}) << "Address";
  }

  void refusesWhatIsOutsideTheSchema() {
    QFETCH(QString, text);
    QFETCH(QString, named);
    const auto parsed = parseTunnelConfig(text);
    QVERIFY(std::holds_alternative<ConfigError>(parsed));
    const QString message = std::get<ConfigError>(parsed).message;
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(!message.contains(kKey));
    QVERIFY(!message.contains("rm -rf"));
  }
};

QTEST_GUILESS_MAIN(TstTunneldConfig)
#include "tst_tunneld_config.moc"
