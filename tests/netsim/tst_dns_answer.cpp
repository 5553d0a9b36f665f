// The simulator's DNS answers: its names, the asker's own address for whoami, and unreadable
// or foreign questions turned away without reading past the datagram.
#include <QHostAddress>
#include <QTest>
#include <QtEndian>

#include "net/dns_responder.h"

namespace {

// Builds a 12-byte header with a fixed id, the given flags and the question count. The answer,
// authority and additional counts stay zero.
QByteArray header(quint16 flags, quint16 questions) {
  QByteArray h(12, '\0');
  qToBigEndian<quint16>(0x4242, h.data());
  qToBigEndian<quint16>(flags, h.data() + 2);
  qToBigEndian<quint16>(questions, h.data() + 4);
  return h;
}

// Encodes a dotted name as length-prefixed labels ended by a zero byte: "api.pellora.test" becomes
// 3 api 7 pellora 4 test 0.
QByteArray name(const QByteArray &dotted) {
  QByteArray out;
  for (const QByteArray &label : dotted.split('.')) out += char(label.size()) + label;
  return out + '\0';
}

// Type 1 is A and 28 is AAAA. The class is 1 (IN), and flags 0x0100 set only recursion desired.
QByteArray question(const QByteArray &dotted, quint16 type = 1) {
  QByteArray tail(4, '\0');
  qToBigEndian<quint16>(type, tail.data());
  qToBigEndian<quint16>(1, tail.data() + 2);
  return header(0x0100, 1) + name(dotted) + tail;
}

quint16 at16(const QByteArray &b, int i) {
  return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(b.constData() + i));
}

}  // namespace

class TestDnsAnswer : public QObject {
  Q_OBJECT

 private slots:
  void answers_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("rcode");  // -1: no answer at all
    QTest::addColumn<QString>("address");

    // The expected rcodes are the DNS ones: 0 success, 3 name error for an unknown name in the
    // zone, 5 refused outside it, 1 format error.
    QTest::newRow("table name") << question("api.pellora.test") << 0 << "10.77.0.1";
    QTest::newRow("any case") << question("LookUp.Pellora.TEST") << 0 << "10.77.0.1";
    QTest::newRow("whoami") << question("whoami.pellora.test") << 0 << "10.77.3.2";
    // A known name asked for AAAA gets success with no answer record.
    QTest::newRow("AAAA of a known name") << question("api.pellora.test", 28) << 0 << "";
    QTest::newRow("unknown in the zone") << question("nope.pellora.test") << 3 << "";
    QTest::newRow("outside the zone") << question("example.com") << 5 << "";
    QTest::newRow("pointer in the question")
        << header(0x0100, 1) + QByteArray("\xc0\x0c\x00\x01\x00\x01", 6) << 1 << "";
    // The length byte claims more bytes than the datagram holds.
    QTest::newRow("label past the end") << header(0x0100, 1) + QByteArray("\x3fpellora") << 1 << "";
    QTest::newRow("no type after the name")
        << header(0x0100, 1) + name("api.pellora.test") << 1 << "";
    QTest::newRow("two questions")
        << header(0x0100, 2) + question("api.pellora.test").mid(12) << 1 << "";
    // Setting the high bit of the first flag byte marks the datagram as a response, which gets no
    // reply at all.
    QTest::newRow("a response") << QByteArray(question("api.pellora.test")).replace(2, 1, "\x81")
                                << -1 << "";
    QTest::newRow("shorter than a header") << QByteArray("\x42\x42\x01", 3) << -1 << "";
  }

  void answers() {
    QFETCH(QByteArray, query);
    QFETCH(int, rcode);
    QFETCH(QString, address);
    // The zone stores names in lower case, so the "any case" row shows that lookup ignores case.
    const DnsZone zone{"pellora.test",
                       {{"api.pellora.test", QHostAddress("10.77.0.1")},
                        {"lookup.pellora.test", QHostAddress("10.77.0.1")}}};
    // The asker's address is what whoami is expected to return.
    const QByteArray answer = dnsAnswer(query, QHostAddress("10.77.3.2"), zone);
    if (rcode < 0) {
      QVERIFY(answer.isEmpty());
      return;
    }
    QVERIFY(answer.size() >= 12);
    // The id must be echoed, the QR bit 0x8000 set, and the rcode held in the low four bits of the
    // flags.
    QCOMPARE(at16(answer, 0), quint16(0x4242));
    QVERIFY(at16(answer, 2) & 0x8000);
    QCOMPARE(at16(answer, 2) & 0xf, rcode);
    // Offset 6 holds the answer count. With one A record, its four address bytes end the message.
    QCOMPARE(at16(answer, 6), quint16(address.isEmpty() ? 0 : 1));
    if (!address.isEmpty())
      QCOMPARE(QHostAddress(qFromBigEndian<quint32>(answer.constData() + answer.size() - 4)),
               QHostAddress(address));
  }
};

QTEST_GUILESS_MAIN(TestDnsAnswer)
#include "tst_dns_answer.moc"
