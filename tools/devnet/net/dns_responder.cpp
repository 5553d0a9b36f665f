/*
 * Parses one UDP query and builds its reply by hand: dnsAnswer checks the header and the single
 * question, then picks REFUSED for names outside the zone, NXDOMAIN for unknown names, or NOERROR
 * with at most one A record. reply copies the query's header and question and patches flags and
 * counts, so the question goes back byte for byte. DnsResponder owns only the UDP socket and
 * passes each datagram through dnsAnswer.
 */
#include "dns_responder.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace {

constexpr int kHeader = 12;
constexpr quint16 kTypeA = 1;
constexpr quint16 kClassIn = 1;
enum Rcode : quint16 { NoError = 0, FormErr = 1, NxDomain = 3, Refused = 5 };

quint16 read16(const QByteArray &b, int at) {
  return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(b.constData() + at));
}

void append16(QByteArray &b, quint16 v) {
  b.append(char(v >> 8));
  b.append(char(v & 0xff));
}

// The question's name in lower case and the offset after it; compression is not allowed in a
// question, so a pointer makes it unreadable.
bool readName(const QByteArray &b, int *at, QString *name) {
  QStringList labels;
  int total = 0;
  while (*at < b.size()) {
    const int length = uchar(b[*at]);
    ++*at;
    if (length == 0) {
      *name = labels.join(QLatin1Char('.')).toLower();
      return true;
    }
    // Each label costs its length plus its length byte, e.g. "a.bc" counts 2 + 3 = 5. A length
    // byte from 64 to 255, which includes any compression pointer, fails the first test.
    total += length + 1;
    if (length > 63 || total > 255 || *at + length > b.size()) return false;
    labels << QString::fromLatin1(b.mid(*at, length));
    *at += length;
  }
  return false;
}

QByteArray reply(const QByteArray &query, int questionEnd, quint16 rcode, const QHostAddress *a,
                 quint32 ttl) {
  QByteArray out = query.left(questionEnd);
  // Opcode is always zero here, and TC and RA stay clear; only the client's RD bit is echoed.
  const quint16 flags = 0x8000 | 0x0400 | (read16(query, 2) & 0x0100) | rcode;  // QR AA RD
  out[2] = char(flags >> 8);
  out[3] = char(flags & 0xff);
  // One question, one answer or none, no authority or additional records.
  const quint16 counts[] = {1, quint16(a ? 1 : 0), 0, 0};
  for (int i = 0; i < 4; ++i) {
    out[4 + 2 * i] = char(counts[i] >> 8);
    out[5 + 2 * i] = char(counts[i] & 0xff);
  }
  if (a) {
    // 0xc00c points back to offset 12, where the echoed question's name starts.
    append16(out, 0xc000 | kHeader);  // the question's name
    append16(out, kTypeA);
    append16(out, kClassIn);
    // The 32-bit TTL is written as two halves: 60 gives 0x0000 then 0x003c.
    append16(out, quint16(ttl >> 16));
    append16(out, quint16(ttl));
    append16(out, 4);
    const quint32 v4 = a->toIPv4Address();
    append16(out, quint16(v4 >> 16));
    append16(out, quint16(v4));
  }
  return out;
}

}  // namespace

QByteArray dnsAnswer(const QByteArray &query, const QHostAddress &sender, const DnsZone &zone) {
  // A header with QR set is a response; an empty result means nothing is sent back.
  if (query.size() < kHeader || (read16(query, 2) & 0x8000)) return {};  // not a query
  const bool standardQuery = ((read16(query, 2) >> 11) & 0xf) == 0;
  int at = kHeader;
  QString name;
  // Exactly one question is accepted, and its type and class (4 bytes) must fit after the name.
  if (!standardQuery || read16(query, 4) != 1 || !readName(query, &at, &name) ||
      at + 4 > query.size()) {
    QByteArray header = query.left(kHeader);
    header.resize(kHeader);
    header[2] = char(0x80 | (header[2] & 0x79));  // QR, keep opcode and RD
    header[3] = char(FormErr);
    // Question and other counts are zeroed because nothing follows the header.
    for (int i = 4; i < kHeader; ++i) header[i] = 0;
    return header;
  }
  const quint16 type = read16(query, at);
  const quint16 cls = read16(query, at + 2);
  at += 4;

  // With zone "pellora.test", "a.pellora.test" passes but "xpellora.test" is refused.
  if (name != zone.zone && !name.endsWith(QLatin1Char('.') + zone.zone))
    return reply(query, at, Refused, nullptr, 0);
  QHostAddress address;
  quint32 ttl = 60;
  bool v4 = false;
  if (name == QStringLiteral("whoami.") + zone.zone) {
    address = QHostAddress(sender.toIPv4Address(&v4));
    ttl = 0;
    // A sender with no IPv4 form gets NOERROR with no record: the name exists but has no A.
    if (!v4) return reply(query, at, NoError, nullptr, 0);
  } else if (zone.hosts.contains(name)) {
    address = zone.hosts.value(name);
  } else {
    return reply(query, at, NxDomain, nullptr, 0);
  }
  // Other types or classes, such as AAAA, get NOERROR with an empty answer section.
  const bool wantsA = type == kTypeA && cls == kClassIn;
  return reply(query, at, NoError, wantsA ? &address : nullptr, ttl);
}

DnsResponder::DnsResponder(DnsZone zone, QObject *parent)
    : QObject(parent), zone_(std::move(zone)), socket_(new QUdpSocket(this)) {
  connect(socket_, &QUdpSocket::readyRead, this, &DnsResponder::readPending);
}

bool DnsResponder::listen(const QHostAddress &address, quint16 port, QString *why) {
  if (socket_->bind(address, port)) return true;
  if (why)
    *why = QStringLiteral("DNS on %1:%2: %3")
               .arg(address.toString())
               .arg(port)
               .arg(socket_->errorString());
  return false;
}

void DnsResponder::readPending() {
  // Bounded per wake-up so a flood cannot starve the HTTP side.
  for (int i = 0; i < 64 && socket_->hasPendingDatagrams(); ++i) {
    // At most 512 bytes are read, the classic size for DNS over UDP.
    const QNetworkDatagram query = socket_->receiveDatagram(512);
    const QByteArray answer = dnsAnswer(query.data(), query.senderAddress(), zone_);
    // Not makeReply(): its interface hint lets the kernel pick another source address, and
    // resolvers drop answers from an address they did not ask.
    if (!answer.isEmpty())
      socket_->writeDatagram(answer, query.senderAddress(), quint16(query.senderPort()));
  }
  // Leftover datagrams are handled on a later event-loop turn rather than in this call.
  if (socket_->hasPendingDatagrams()) QTimer::singleShot(0, this, &DnsResponder::readPending);
}
