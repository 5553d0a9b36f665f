/*
 * Checks parseTunnelConfig, which turns tunnel text into a std::variant holding either a
 * TunnelConfig or a ConfigError. list and config build valid input; each refusal row changes one
 * line of config. readsTheSchema shows what is accepted: lower-case section and key names, CRLF
 * and LF line ends, comment lines, several peers. The refusal rows expect the error message to
 * name the offending key, or "section" or "control character", and never to repeat the key text or
 * the rejected value. The limit test fills each list exactly to its maximum.
 */
#include <QTest>

#include "tunnel_config.h"

namespace {
// One key text fills PrivateKey, PublicKey and PresharedKey alike; refusesWhatIsOutsideTheSchema
// checks that no error message contains it.
const QString kKey = QStringLiteral("YAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");

// "10.<i / 256>.<i % 256>.0/24, ..." or "10.0.0.<i>, ...": `count` distinct items.
QString list(int count, bool prefixes) {
  QStringList items;
  for (int i = 0; i < count; ++i) {
    items << (prefixes ? QStringLiteral("10.%1.%2.0/24").arg(i / 256).arg(i % 256)
                       : QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
  }
  return items.join(", ");
}

// A minimal valid config. interfaceExtra lands after the Address line and peerExtra after
// Endpoint, so a test can put a key in the wrong section or open a second [Peer].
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
    // The parsed private key has 32 entries, not the length of the key text.
    QCOMPARE(c.privateKey.size(), 32);
    QCOMPARE(c.addresses.size(), 2);
    QCOMPARE(c.mtu, std::optional(1380));
    QCOMPARE(c.peers.size(), 2);
    QCOMPARE(c.peers[0].allowedIps.value(0).toString(), QString("10.9.0.0/16"));
    QVERIFY(c.peers[0].allowedIps.value(1).isDefaultRoute());
    QCOMPARE(c.peers[0].endpoint, std::optional<QString>("[fd00::1]:51820"));
    QCOMPARE(c.peers[0].persistentKeepalive, std::optional(25));
    // The second peer has only a PublicKey; Endpoint is optional.
    QVERIFY(!c.peers[1].endpoint);
  }

  void refusesWhatIsOutsideTheSchema_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    for (const char *key : {"PreUp", "PostUp", "PreDown", "PostDown", "SaveConfig", "Table",
                            "FwMark", "ListenPort", "Whatever"}) {
      // Each of these keys is refused even with the harmless value "x".
      QTest::newRow(key) << config(QString(key) + " = x") << QString(key);
    }
    QTest::newRow("lower-case hook") << config("postup = rm -rf /") << "postup";
    QTest::newRow("peer key in interface") << config("Endpoint = 1.2.3.4:1") << "Endpoint";
    // The same key is accepted in one section and refused in the other: Endpoint only in [Peer],
    // MTU only in [Interface].
    QTest::newRow("interface key in peer") << config({}, "MTU = 1400") << "MTU";
    QTest::newRow("bad key") << config({}, "PresharedKey = short") << "PresharedKey";
    QTest::newRow("hostname endpoint") << config({}, "Endpoint = vpn.example:51820") << "Endpoint";
    QTest::newRow("option-like address") << config("Address = -dev") << "Address";
    QTest::newRow("loose prefix") << config("Address = 10.1/8") << "Address";
    QTest::newRow("mtu out of range") << config("MTU = 70000") << "MTU";
    QTest::newRow("no private key") << "[Interface]\n[Peer]\nPublicKey = " + kKey << "PrivateKey";
    QTest::newRow("no public key") << config({}, "[Peer]\nAllowedIPs = 10.1.0.0/16") << "PublicKey";
    QTest::newRow("unknown section") << config({}, "[Route]\n") << "section";
    // A key before the first section header is refused, even though the rest of the text is valid.
    QTest::newRow("key outside sections") << "Address = 1.2.3.4\n" + config({}) << "Address";
    // Values end up in the resolver file, the state file and command lines.
    QTest::newRow("dns scope smuggling a line")
        << config("DNS = fe80::1%x\rnameserver 6.6.6.6") << "control character";
    QTest::newRow("dns scope") << config("DNS = fe80::1%eth0") << "DNS";
    QTest::newRow("dns with text after it") << config("DNS = 1.1.1.1 nameserver") << "DNS";
    // U+2028 is refused as a control character, like the CR in the row above.
    QTest::newRow("dns line separator")
        << config(QString("DNS = 1.1.1.1") + QChar(0x2028) + "nameserver 6.6.6.6")
        << "control character";
    QTest::newRow("address scope") << config("Address = fe80::2%eth0/64") << "Address";
    QTest::newRow("allowed ip scope") << config({}, "AllowedIPs = fe80::%lo/64") << "AllowedIPs";
    QTest::newRow("endpoint scope") << config({}, "Endpoint = [fe80::1%eth0]:51820") << "Endpoint";
    QTest::newRow("escape in a key") << config("Post\x1bUp = x") << "control character";
    // Counts a real configuration never reaches; each one is a line in the state file.
    QTest::newRow("too many dns servers")
        << config("DNS = " + list(kMaxDnsServers + 1, false)) << "DNS";
    // config() already holds one Address, so kMaxAddresses more makes one too many.
    QTest::newRow("too many addresses")
        << config("Address = " + list(kMaxAddresses, false)) << "Address";
    QTest::newRow("too many allowed ips over two peers")
        << config({}, "AllowedIPs = " + list(kMaxAllowedIps / 2, true) + "\n[Peer]\nPublicKey = " +
                          kKey + "\nAllowedIPs = " + list(kMaxAllowedIps / 2, true))
        << "AllowedIPs";
  }

  // Besides naming the field, the message must not echo the secret or the refused values used in
  // the rows.
  void refusesWhatIsOutsideTheSchema() {
    QFETCH(QString, text);
    QFETCH(QString, named);
    const auto parsed = parseTunnelConfig(text);
    QVERIFY(std::holds_alternative<ConfigError>(parsed));
    const QString message = std::get<ConfigError>(parsed).message;
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(!message.contains(kKey));
    QVERIFY(!message.contains("rm -rf"));
    QVERIFY(!message.contains("nameserver"));
  }

  void takesListsUpToTheirLimits() {
    // One address is in config() already; the peer's own allowed IP counts too.
    const auto parsed =
        parseTunnelConfig(config("Address = " + list(kMaxAddresses - 1, false) +
                                     "\nDNS = " + list(kMaxDnsServers - 1, false) + ", fd00::53",
                                 "AllowedIPs = " + list(kMaxAllowedIps - 2, true) + ", ::/0"));
    // On a refusal, QFAIL prints the parser's message instead of letting std::get throw.
    if (const auto *error = std::get_if<ConfigError>(&parsed)) QFAIL(qPrintable(error->message));
    const auto &c = std::get<TunnelConfig>(parsed);
    QCOMPARE(c.addresses.size(), kMaxAddresses);
    QCOMPARE(c.dns.size(), kMaxDnsServers);
    QCOMPARE(c.peers[0].allowedIps.size(), kMaxAllowedIps);
  }
};

QTEST_GUILESS_MAIN(TstTunneldConfig)
#include "tst_tunneld_config.moc"
