// Frame bytes, value types and bad input of the box file format.
#include <QDateTime>
#include <QRegularExpression>
#include <QSize>
#include <QTest>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <limits>

#include "box_store/box_codec.h"

using namespace BoxCodec;

namespace {

QByteArray hex(const char *h) {
  // Spaces and '|' are removed before decoding, so expected frames can be written grouped by
  // field: length, key, value, checksum.
  return QByteArray::fromHex(QByteArray(h).replace(' ', "").replace('|', ""));
}

// A frame around `body` (key and value bytes) with a right length and checksum.
QByteArray rawFrame(const QByteArray &body) {
  QByteArray f(4, '\0');
  // The stored length counts the whole frame: 4 length bytes, the body and 4 checksum bytes, hence
  // size + 8. A key 01 01 'k' and a bool value of 2 bytes make a 5-byte body and a length of 13.
  qToLittleEndian<quint32>(static_cast<quint32>(body.size() + 8), f.data());
  f += body;
  char crc[4];
  // The checksum covers the length field and the body together, taken after the length is filled
  // in, so hand-built frames pass the reader's check and only their content is tested.
  qToLittleEndian<quint32>(crc32(f.constData(), f.size()), crc);
  f.append(crc, 4);
  return f;
}

QByteArray u32(quint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

QByteArray f64(double d) {
  QByteArray b(8, '\0');
  // bit_cast keeps the double's exact bits, NaN and infinity included, and writes them
  // little-endian like the format's other numbers.
  qToLittleEndian(std::bit_cast<quint64>(d), b.data());
  return b;
}

QByteArray textKey(const QByteArray &utf8) {
  // A text key is kind byte 1, one length byte and the UTF-8 bytes, so only keys up to 255 bytes
  // fit this form.
  return QByteArray("\x01", 1) + char(utf8.size()) + utf8;
}

// The single value of a one-frame file.
QVariant readBack(const QByteArray &frame) {
  QVariant out;
  // walk passes each decoded frame to the callback in file order, so with several frames the last
  // value would remain; callers pass one frame.
  walk(frame, [&out](Frame &&f) { out = f.value; });
  return out;
}

// The result is what the reader gives back, which may differ in type from the input; for example,
// an int comes back as qint64.
QVariant roundTrip(const QVariant &v) { return readBack(encodeFrame(BoxKey("k"), v)); }

quint8 typeByteOf(const QVariant &v) {
  const QByteArray f = encodeFrame(BoxKey("k"), v);
  // The 4 length bytes and the 3 key bytes 01 01 'k' put the type byte at index 7.
  return static_cast<quint8>(f[4 + 3]);  // length 4, key 01 01 'k'
}

// The error a walk of `data` raises, or an empty text.
BoxError walkError(const QByteArray &data) {
  // Only BoxError is caught; any other exception escapes and fails the test instead of counting as
  // no error.
  try {
    walk(data, [](Frame &&) {});
  } catch (const BoxError &e) {
    return e;
  }
  // An empty message is the no-error marker that callers test with message().isEmpty().
  return BoxError(QString());
}

}  // namespace

// Checks the frame writer, the value reader and scan's handling of damage and malformed frames;
// QTest runs each private slot as a separate test, with the _data slots supplying the rows.
class TestBoxCodec : public QObject {
  Q_OBJECT

 private slots:
  void crcIsZlibs() {
    // 0xCBF43926 is the standard CRC-32 check value for the ASCII digits 1 to 9, and empty input
    // must give 0, which pins the exact checksum variant.
    QCOMPARE(crc32("123456789", 9), 0xCBF43926u);
    QCOMPARE(crc32("", 0), 0u);
  }

  // The three reference frames of the box file format, byte for byte.
  void examplesAreWrittenExactly() {
    // Length 0x10 = 16: 4 length bytes, 6 key bytes, 2 value bytes (type, then one byte) and 4
    // checksum bytes.
    QCOMPARE(encodeFrame(BoxKey("auto"), QVariant(true)),
             hex("10 00 00 00 | 01 04 61 75 74 6f | 03 01 | dd 64 4e 46"));
    // A text value is type byte 04 and a 4-byte little-endian byte count before the UTF-8, so the
    // frame is 4 + 8 + 7 + 4 = 23 = 0x17.
    QCOMPARE(encodeFrame(BoxKey("locale"), QVariant(QStringLiteral("de"))),
             hex("17 00 00 00 | 01 06 6c 6f 63 61 6c 65 | 04 02 00 00 00 64 65 | d8 84 43 5c"));
    // A frame with no value bytes at all, length 0x0e = 14, deletes its key.
    QCOMPARE(encodeFrame(BoxKey("auto"), std::nullopt),
             hex("0e 00 00 00 | 01 04 61 75 74 6f | 46 d7 61 84"));
  }

  void examplesAreReadBack() {
    const QByteArray a = hex("10 00 00 00 01 04 61 75 74 6f 03 01 dd 64 4e 46");
    const QByteArray l =
        hex("17 00 00 00 01 06 6c 6f 63 61 6c 65 04 02 00 00 00 64 65 d8 84 43 5c");
    const QByteArray d = hex("0e 00 00 00 01 04 61 75 74 6f 46 d7 61 84");

    Scan s = scan(a + l);
    QCOMPARE(s.live.size(), size_t(2));
    QCOMPARE(s.live.at(BoxKey("auto")).value, QVariant(true));
    QCOMPARE(s.live.at(BoxKey("locale")).value, QVariant(QStringLiteral("de")));
    // offset and length locate the live frame in the file: 16 is the size of the first frame and
    // 23 the second's length field, so the walk ends at 16 + 23 = 39.
    QCOMPARE(s.live.at(BoxKey("locale")).offset, 16);
    QCOMPARE(s.live.at(BoxKey("locale")).length, 23u);
    QVERIFY(!s.walk.damaged);
    QCOMPARE(s.walk.end, 39);

    // The deletion of "auto" drops its live entry and counts both as a deletion and as superseding
    // the earlier true; every frame, the deletion included, counts in frames.
    s = scan(a + l + d);
    QCOMPARE(s.live.size(), size_t(1));
    QVERIFY(!s.live.count(BoxKey("auto")));
    QCOMPARE(s.superseded, 1);
    QCOMPARE(s.deletions, 1);
    QCOMPARE(s.walk.frames, 3);
  }

  void laterFrameWinsAndCountsSuperseded() {
    const QByteArray en = encodeFrame(BoxKey("locale"), QVariant(QStringLiteral("en")));
    const QByteArray de = encodeFrame(BoxKey("locale"), QVariant(QStringLiteral("de")));
    Scan s = scan(en + de);
    QCOMPARE(s.live.at(BoxKey("locale")).value.toString(), QStringLiteral("de"));
    QCOMPARE(s.superseded, 1);
    // Deleting a key that is not there supersedes nothing.
    s = scan(encodeFrame(BoxKey("x"), std::nullopt));
    QCOMPARE(s.superseded, 0);
    QVERIFY(s.live.empty());
  }

  void integerKeys() {
    // An integer key is kind byte 0 followed by the 32-bit key little-endian, so 0xA1B2C3D4 is
    // written d4 c3 b2 a1 right after the length.
    const QByteArray f = encodeFrame(BoxKey::fromInt(0xA1B2C3D4u), QVariant(true));
    QCOMPARE(f.mid(4, 5), hex("00 d4 c3 b2 a1"));
    const Scan s = scan(f + encodeFrame(BoxKey("a"), QVariant(1)) +
                        encodeFrame(BoxKey::fromInt(3), QVariant(2)));
    // Integer keys first, ascending, then texts.
    QList<BoxKey> order;
    for (const auto &[k, fr] : s.live) {
      order.append(k);
    }
    QCOMPARE(order.size(), 3);
    // 3 sorts before 0xA1B2C3D4, which would be negative as a signed value, so integer keys
    // compare as unsigned numbers.
    QVERIFY(order[0].isInt() && order[0].toInt() == 3);
    QVERIFY(order[1].isInt() && order[1].toInt() == 0xA1B2C3D4u);
    QCOMPARE(order[2].text(), QStringLiteral("a"));
  }

  void textKeyLimit() {
    const QString k255(255, QLatin1Char('k'));
    // 255 bytes is the largest text key, since its length is one byte; one more must throw at
    // encode time.
    QCOMPARE(scan(encodeFrame(BoxKey(k255), QVariant(true))).live.begin()->first.text(), k255);
    QVERIFY_THROWS_EXCEPTION(BoxError,
                             encodeFrame(BoxKey(k255 + QLatin1Char('k')), QVariant(true)));
    // 255 bytes counted in UTF-8: 128 two-byte letters are 256 bytes.
    QVERIFY_THROWS_EXCEPTION(BoxError, encodeFrame(BoxKey(QString(128, QChar(0xE9))), QVariant(1)));
    // Letters taking 2 and 3 bytes in UTF-8 must come back unchanged in keys.
    const QString utf8Key = QStringLiteral("ключ-密钥");
    QCOMPARE(scan(encodeFrame(BoxKey(utf8Key), QVariant(1))).live.begin()->first.text(), utf8Key);
  }

  void writerChoosesTypes() {
    // An invalid QVariant and one holding nullptr are both written as null.
    QCOMPARE(typeByteOf(QVariant()), quint8(kNull));
    QCOMPARE(typeByteOf(QVariant::fromValue(nullptr)), quint8(kNull));
    // int, qint64 and quint32 all map to kInt, as int and qint64 lists both map to kIntList.
    QCOMPARE(typeByteOf(QVariant(42)), quint8(kInt));
    QCOMPARE(typeByteOf(QVariant(qint64(-7))), quint8(kInt));
    QCOMPARE(typeByteOf(QVariant(quint32(7))), quint8(kInt));
    QCOMPARE(typeByteOf(QVariant(2.5)), quint8(kDouble));
    QCOMPARE(typeByteOf(QVariant(false)), quint8(kBool));
    QCOMPARE(typeByteOf(QVariant(QString())), quint8(kString));
    // A QByteArray is written as a byte list, not as text.
    QCOMPARE(typeByteOf(QVariant(QByteArray("ab"))), quint8(kByteList));
    QCOMPARE(typeByteOf(QVariant::fromValue(QList<int>{1, 2})), quint8(kIntList));
    QCOMPARE(typeByteOf(QVariant::fromValue(QList<qint64>{1, 2})), quint8(kIntList));
    QCOMPARE(typeByteOf(QVariant::fromValue(QList<double>{1.5})), quint8(kDoubleList));
    QCOMPARE(typeByteOf(QVariant::fromValue(QList<bool>{true})), quint8(kBoolList));
    QCOMPARE(typeByteOf(QVariant(QStringList{QStringLiteral("a")})), quint8(kStringList));
    // A list of mixed element types takes the general list type, while a list with a known element
    // type takes its typed list type.
    QCOMPARE(typeByteOf(QVariant(QVariantList{1, QStringLiteral("a")})), quint8(kList));
    QCOMPARE(typeByteOf(QVariant(QVariantMap{{QStringLiteral("a"), 1}})), quint8(kMap));
    // QVariantHash is written as the same map type as QVariantMap.
    QCOMPARE(typeByteOf(QVariant(QVariantHash{{QStringLiteral("a"), 1}})), quint8(kMap));
    QCOMPARE(typeByteOf(QVariant(QDateTime::currentDateTimeUtc())), quint8(kDateTimeWithZone));
    // Anything else cannot be written.
    QVERIFY(!writerType(QVariant(QSize(1, 2))));
    QVERIFY_THROWS_EXCEPTION(BoxError, encodeFrame(BoxKey("k"), QVariant(QSize(1, 2))));
    QVERIFY_THROWS_EXCEPTION(BoxError,
                             encodeFrame(BoxKey("k"), QVariant::fromValue(BoxBigInt{"12"})));
    QVERIFY_THROWS_EXCEPTION(BoxError,
                             encodeFrame(BoxKey("k"), QVariant(QVariantList{QVariant(QSize())})));
  }

  void valuesRoundTrip() {
    QCOMPARE(roundTrip(QVariant()), QVariant());
    QVERIFY(!roundTrip(QVariant()).isValid());
    QCOMPARE(roundTrip(QVariant(true)), QVariant(true));
    QCOMPARE(roundTrip(QVariant(QStringLiteral("Grüße, 世界 🌍"))),
             QVariant(QStringLiteral("Grüße, 世界 🌍")));
    QCOMPARE(roundTrip(QVariant(QString())).toString(), QString());
    // A leading byte order mark is part of the text.
    QCOMPARE(roundTrip(QVariant(QStringLiteral("\uFEFFx"))).toString(), QStringLiteral("\uFEFFx"));
    // An embedded NUL character survives, so texts are length-counted and not ended by a zero
    // byte.
    QCOMPARE(roundTrip(QVariant(QString(QChar(0)))).toString(), QString(QChar(0)));
    QCOMPARE(scan(encodeFrame(BoxKey(QStringLiteral("\uFEFFk")), QVariant(1)))
                 .live.begin()
                 ->first.text(),
             QStringLiteral("\uFEFFk"));
    QCOMPARE(roundTrip(QVariant(42)).value<qint64>(), 42);
    // Integers read back as qint64 (LongLong) whatever integer type was written.
    QCOMPARE(roundTrip(QVariant(42)).typeId(), int(QMetaType::LongLong));
    QCOMPARE(roundTrip(QVariant(-1.25)).toDouble(), -1.25);
    QCOMPARE(roundTrip(QVariant(QByteArray("\x00\xff", 2))).toByteArray(),
             QByteArray("\x00\xff", 2));
    QCOMPARE(roundTrip(QVariant::fromValue(QList<int>{1, -2, 3})).value<QList<qint64>>(),
             (QList<qint64>{1, -2, 3}));
    QCOMPARE(roundTrip(QVariant::fromValue(QList<double>{0.5, -1e300})).value<QList<double>>(),
             (QList<double>{0.5, -1e300}));
    QCOMPARE(roundTrip(QVariant::fromValue(QList<bool>{true, false})).value<QList<bool>>(),
             (QList<bool>{true, false}));
    QCOMPARE(
        roundTrip(QStringList{QStringLiteral("a"), QString(), QStringLiteral("ç")}).toStringList(),
        (QStringList{QStringLiteral("a"), QString(), QStringLiteral("ç")}));
    // A list holding an integer, a text, a null, a bool, a nested list and a map; mixedBack checks
    // each element by position.
    const QVariantList mixed{1,    QStringLiteral("two"), QVariant(),
                             true, QVariantList{2.5},     QVariantMap{{QStringLiteral("x"), 1}}};
    const QVariantList mixedBack = roundTrip(mixed).toList();
    QCOMPARE(mixedBack.size(), 6);
    QCOMPARE(mixedBack[0].value<qint64>(), 1);
    QCOMPARE(mixedBack[1].toString(), QStringLiteral("two"));
    QVERIFY(!mixedBack[2].isValid());
    QCOMPARE(mixedBack[3], QVariant(true));
    QCOMPARE(mixedBack[4].toList()[0].toDouble(), 2.5);
    QCOMPARE(mixedBack[5].toMap()[QStringLiteral("x")].value<qint64>(), 1);

    const QVariantMap map{{QStringLiteral("b"), QStringLiteral("x")}, {QStringLiteral("a"), false}};
    QCOMPARE(roundTrip(map).toMap(), map);
    // Maps with other keys keep their entries in file order.
    const BoxMap odd{
        {{QVariant(qint64(1)), QVariant(QStringLiteral("one"))}, {QVariant(true), QVariant()}}};
    // BoxMap holds pairs whose keys are not texts, here an integer and a bool; it reads back as a
    // BoxMap with its pairs in the order written.
    const QVariant oddBack = roundTrip(QVariant::fromValue(odd));
    QVERIFY(oddBack.canConvert<BoxMap>());
    QCOMPARE(oddBack.value<BoxMap>(), odd);

    // 1700000000123 ms keeps its millisecond part through the round trip, and the UTC spec
    // survives.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QCOMPARE(roundTrip(utc).toDateTime(), utc);
    QCOMPARE(roundTrip(utc).toDateTime().timeSpec(), Qt::UTC);
    // A local time comes back as LocalTime rather than turning into UTC.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::LocalTime);
    QCOMPARE(roundTrip(local).toDateTime(), local);
    QCOMPARE(roundTrip(local).toDateTime().timeSpec(), Qt::LocalTime);
  }

  void integersAreDoublesTruncated() {
    // kInt values are stored as 8-byte doubles, and the reader truncates toward zero: 3.9 gives 3
    // and -3.9 gives -3.
    auto intFrame = [](double d) { return rawFrame(textKey("k") + char(kInt) + f64(d)); };
    QCOMPARE(readBack(intFrame(3.9)).value<qint64>(), 3);
    QCOMPARE(readBack(intFrame(-3.9)).value<qint64>(), -3);
    // The largest 64-bit integer becomes 2^63 on the way out and must still read back.
    QCOMPARE(roundTrip(QVariant(std::numeric_limits<qint64>::max())).value<qint64>(),
             std::numeric_limits<qint64>::max());
    // -2^63 is exact as a double, so the minimum needs no special case.
    QCOMPARE(roundTrip(QVariant(std::numeric_limits<qint64>::min())).value<qint64>(),
             std::numeric_limits<qint64>::min());
    // Above 2^53 the double's precision is what survives.
    QCOMPARE(roundTrip(QVariant(qint64(9007199254740993))).value<qint64>(), 9007199254740992);
  }

  void truthValuesAnyNonZeroByte() {
    // Bool bytes other than 0, here 2 and 7, read as true, both as single values and in lists.
    QCOMPARE(readBack(rawFrame(textKey("k") + char(kBool) + char(0x02))), QVariant(true));
    QCOMPARE(readBack(rawFrame(textKey("k") + char(kBool) + char(0x00))), QVariant(false));
    // A bool list is a 4-byte count followed by one byte per element.
    QCOMPARE(readBack(rawFrame(textKey("k") + char(kBoolList) + u32(2) + char(7) + char(0)))
                 .value<QList<bool>>(),
             (QList<bool>{true, false}));
  }

  void readOnlyTypes() {
    // 16: date-time without zone, read as local time.
    const QVariant dt = readBack(rawFrame(textKey("k") + char(kDateTime) + f64(86400000.0)));
    QCOMPARE(dt.toDateTime().toMSecsSinceEpoch(), 86400000);
    QCOMPARE(dt.toDateTime().timeSpec(), Qt::LocalTime);
    // 17: big integer in decimal ASCII.
    const QVariant big =
        readBack(rawFrame(textKey("k") + char(kBigInt) + char(22) + "-123456789012345678901"));
    QCOMPARE(big.value<BoxBigInt>().decimal, QByteArray("-123456789012345678901"));
    // 18 with the UTC flag.
    const QVariant z =
        readBack(rawFrame(textKey("k") + char(kDateTimeWithZone) + f64(1000.0) + char(1)));
    QCOMPARE(z.toDateTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    // 12: references into another box.
    const QVariant refs =
        readBack(rawFrame(textKey("k") + char(kRefList) + u32(2) + char(5) + "other" +
                          QByteArray("\x00", 1) + u32(9) + textKey("x")));
    const BoxRefList r = refs.value<BoxRefList>();
    QCOMPARE(r.boxName, QStringLiteral("other"));
    QCOMPARE(r.keys, (QVariantList{QVariant::fromValue<quint32>(9), QStringLiteral("x")}));
  }

  void bytesAfterTheValueAreSkipped() {
    // The checksum covers "junk", so the frame is whole; bytes after a complete value are ignored
    // without marking damage.
    const QByteArray f = rawFrame(textKey("k") + char(kBool) + char(1) + "junk");
    const Scan s = scan(f);
    QCOMPARE(s.live.at(BoxKey("k")).value, QVariant(true));
    QVERIFY(!s.walk.damaged);
  }

  // Texts must be strict UTF-8.
  void utf8Validation_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("abc") << true;
    // One valid 2-byte, one 3-byte and one 4-byte sequence in a row.
    QTest::newRow("2, 3 and 4 bytes") << QByteArray("\xc3\xa9\xe4\xb8\x96\xf0\x9f\x8c\x8d") << true;
    QTest::newRow("cut short") << QByteArray("\xc3") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong 3 bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("overlong 4 bytes") << QByteArray("\xf0\x80\x80\x80") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("stray continuation") << QByteArray("\x80") << false;
    QTest::newRow("0xff") << QByteArray("\xff") << false;
  }

  void utf8Validation() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    // The same bytes are tried as a text value and as a text key, so both reading paths must apply
    // the same check.
    const QByteArray f = rawFrame(textKey("k") + char(kString) + u32(bytes.size()) + bytes);
    // walkError's message is empty only when the walk finished, so isEmpty() must equal valid.
    QCOMPARE(walkError(f).message().isEmpty(), valid);
    QCOMPARE(walkError(rawFrame(textKey(bytes) + char(kBool) + char(1))).message().isEmpty(),
             valid);
  }

  // A frame with a right checksum but bad content ends the reading with an error that names
  // the frame's offset; it is never repaired or skipped.
  void badFramesNameTheirOffset_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("what");
    // Key kind 2 is neither the integer kind 0 nor the text kind 1.
    QTest::newRow("unsupported key kind") << QByteArray("\x02\x01k\x03\x01", 5) << "key kind 2";
    // Type 13 falls after kRefList (12) and 19 after kDateTimeWithZone (18); neither is a type the
    // reader accepts.
    QTest::newRow("unknown type byte 13") << textKey("k") + char(13) << "value type 13";
    QTest::newRow("unknown type byte 19") << textKey("k") + char(19) << "value type 19";
    QTest::newRow("unknown type byte 255") << textKey("k") + char(0xff) << "value type 255";
    // c3 is a lead byte, and 28 is not a continuation byte.
    QTest::newRow("invalid utf-8 text") << textKey("k") + char(kString) + u32(2) + "\xc3\x28"
                                        << "not valid UTF-8";
    QTest::newRow("invalid utf-8 key")
        << textKey("\xff") + char(kBool) + char(1) << "not valid UTF-8";
    QTest::newRow("surrogate in text list")
        << textKey("k") + char(kStringList) + u32(1) + u32(3) + "\xed\xa0\x80"
        << "not valid UTF-8";
    QTest::newRow("text past frame end") << textKey("k") + char(kString) + u32(100) + "ab"
                                         << "past the end of the frame";
    // The key length is 9, but only 2 key bytes follow.
    QTest::newRow("key past frame end") << QByteArray(
                                               "\x01\x09"
                                               "ab",
                                               4)
                                        << "past the end of the frame";
    // An integer key needs 4 bytes after kind 0, and only 2 are present.
    QTest::newRow("int key past frame end")
        << QByteArray("\x00\x01\x02", 3) << "past the end of the frame";
    // An empty body has no room even for the key kind byte.
    QTest::newRow("no key at all") << QByteArray() << "past the end of the frame";
    // A double needs 8 bytes, and only 4 follow.
    QTest::newRow("double past frame end") << textKey("k") + char(kDouble) + "1234"
                                           << "past the end";
    QTest::newRow("bool past frame end") << textKey("k") + char(kBool) << "past the end";
    QTest::newRow("huge byte list") << textKey("k") + char(kByteList) + u32(0xffffffff) + "x"
                                    << "past the end";
    // 0x20000000 eight-byte elements would need 2^32 bytes, which is 0 when multiplied in 32 bits;
    // with one double present, the reader must still report running past the end.
    QTest::newRow("huge int list")
        << textKey("k") + char(kIntList) + u32(0x20000000) + f64(1) << "past the end";
    // A count of 0x7fffffff with one null element present must end with past the end once the
    // elements run out.
    QTest::newRow("huge mixed list")
        << textKey("k") + char(kList) + u32(0x7fffffff) + char(0) << "past the end";
    // A count of 2 means two key/value pairs: the first is null to null, and the second's key is a
    // text type with no length bytes after it.
    QTest::newRow("map value missing")
        << textKey("k") + char(kMap) + u32(2) + char(kNull) + char(kNull) + char(kString)
        << "past the end";
    // An unknown type inside a list is reported by its own number, as at the top level.
    QTest::newRow("nested unknown type")
        << textKey("k") + char(kList) + u32(1) + char(14) << "value type 14";
    // "1x2" has the stated length 3 but contains a non-digit.
    QTest::newRow("big integer not decimal") << textKey("k") + char(kBigInt) + char(3) + "1x2"
                                             << "not a decimal";
    // NaN and infinity are rejected where an integer or a date is expected.
    QTest::newRow("integer not finite")
        << textKey("k") + char(kInt) + f64(std::nan("")) << "finite";
    QTest::newRow("date not finite") << textKey("k") + char(kDateTimeWithZone) +
                                            f64(std::numeric_limits<double>::infinity()) + char(1)
                                     << "finite";
    // Reference keys use the same kinds as frame keys, and 7 is neither.
    QTest::newRow("reference key kind")
        << textKey("k") + char(kRefList) + u32(1) + char(1) + "b" + char(7) << "key kind 7";
    // Deep nesting must not exhaust the stack.
    QByteArray deep = textKey("k");
    // 100000 nested lists, each holding one element and ended by a null; reading must stop with an
    // error at some depth instead of recursing through all of them.
    for (int i = 0; i < 100000; ++i) {
      deep += char(kList) + u32(1);
    }
    deep += char(kNull);
    QTest::newRow("nested too deeply") << deep << "nested too deeply";
  }

  void badFramesNameTheirOffset() {
    QFETCH(QByteArray, body);
    QFETCH(QString, what);
    // The good frame is 16 bytes, so the bad frame starts at offset 16; the good frame after it
    // checks that the error stops the walk instead of skipping on.
    const QByteArray good = encodeFrame(BoxKey("auto"), QVariant(true));  // 16 bytes
    const QByteArray data = good + rawFrame(body) + good;
    const BoxError e = walkError(data);
    QVERIFY2(!e.message().isEmpty(), "no error");
    // The error carries the offset as a value and also writes it into its message.
    QCOMPARE(e.offset(), 16);
    QVERIFY2(e.message().contains(QStringLiteral("offset 16")), qPrintable(e.message()));
    QVERIFY2(e.message().contains(what), qPrintable(e.message()));
  }

  void damagedTails_data() {
    const QByteArray a = encodeFrame(BoxKey("a"), QVariant(QStringLiteral("first")));
    const QByteArray b = encodeFrame(BoxKey("b"), QVariant(true));
    const QByteArray c = encodeFrame(BoxKey("a"), QVariant(QStringLiteral("second")));
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("cutAt");
    QTest::addColumn<QString>("a");
    QTest::newRow("whole") << a + b + c << qint64(-1) << "second";
    // Without its last byte, c's length reaches past the data, so the walk ends at c's start and
    // "a" keeps the value from the first frame.
    QTest::newRow("last frame lacks its final byte")
        << a + b + c.chopped(1) << qint64(a.size() + b.size()) << "first";
    QByteArray flipped = a + b + c;
    // Byte a.size() + 6 lies in b's body, so b's checksum no longer matches; the walk stops at b's
    // start and c is never read.
    flipped[a.size() + 6] = char(flipped[a.size() + 6] ^ 0x10);  // inside b
    QTest::newRow("middle frame has a flipped bit") << flipped << qint64(a.size()) << "first";
    // Three bytes cannot hold a length field, so they count as damage starting right after c.
    QTest::newRow("three trailing bytes")
        << a + b + c + "\x01\x02\x03" << qint64(a.size() + b.size() + c.size()) << "second";
    // A length of 7 is below the 8 bytes that the length and checksum take alone, and the good
    // frame c after it is never read.
    QTest::newRow("length below 8")
        << a + QByteArray("\x07\x00\x00\x00\x00\x00\x00", 7) + c << qint64(a.size()) << "first";
    // A zero length is damage in the same way, so the 20 zero bytes give no frame.
    QTest::newRow("length zero") << a + QByteArray(20, '\0') << qint64(a.size()) << "first";
    // A length of 1000 with only 54 bytes left reaches past the end.
    QTest::newRow("length past end")
        << a + u32(1000) + QByteArray(50, 'x') << qint64(a.size()) << "first";
    // c without its last 2 bytes is damaged at offset 0, leaving nothing live, which the empty
    // expected text signals.
    QTest::newRow("damaged first frame") << c.chopped(2) << qint64(0) << "";
  }

  void damagedTails() {
    QFETCH(QByteArray, data);
    QFETCH(qint64, cutAt);
    QFETCH(QString, a);
    const Scan s = scan(data);
    // A cutAt of -1 marks an undamaged file whose walk ends at the full data size.
    QCOMPARE(s.walk.damaged, cutAt >= 0);
    QCOMPARE(s.walk.end, cutAt >= 0 ? cutAt : data.size());
    if (a.isEmpty()) {
      QVERIFY(s.live.empty());
    } else {
      QCOMPARE(s.live.at(BoxKey("a")).value.toString(), a);
    }
  }

  // Nothing after a damaged frame is looked at, not even a frame with a bad value.
  void damageStopsBeforeBadFrames() {
    const QByteArray a = encodeFrame(BoxKey("a"), QVariant(true));
    // a.chopped(1) claims one byte of the following frame, so its checksum fails and the walk ends
    // there. The type-99 frame would throw if decoded, so scan returning at all shows it was never
    // read.
    const Scan s = scan(a + a.chopped(1) + rawFrame(textKey("k") + char(99)));
    QVERIFY(s.walk.damaged);
    QCOMPARE(s.walk.end, a.size());
  }
};

// Runs without a GUI, since the tests use only core types.
QTEST_GUILESS_MAIN(TestBoxCodec)
#include "tst_box_codec.moc"
