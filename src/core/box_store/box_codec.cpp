/*
 * Turns keys and values into the checksummed frames of a box file and reads them back, then walks
 * a whole file's bytes to rebuild the latest frame of each key. A frame is a 4-byte little-endian
 * length that counts the whole frame, a key, an optional value, and a trailing CRC-32 over every
 * byte before it; a frame with nothing after its key is a deletion. encodeFrame builds the value
 * by recursing through putValue. walk checks each frame's length and checksum before
 * decodeFrameBody parses the body with Reader, and scan folds the frames into the live index,
 * counting deletions and superseded frames. Writing errors and bodies that pass the checksum but
 * do not parse throw BoxError, while damage at the frame level ends the walk and is reported in
 * its result.
 */
#include "box_store/box_codec.h"

#include <zlib.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace BoxCodec {

namespace {

// Nesting limit for lists and maps inside a value, so that a crafted file cannot exhaust the
// stack of the reader (or a caller the writer).
constexpr int kMaxDepth = 512;

// ---------------------------------------------------------------- writing

void putU8(QByteArray &out, quint8 v) { out.append(static_cast<char>(v)); }

// Every count and length in the format is 4 bytes, least significant first, whatever the host's
// byte order.
void putU32(QByteArray &out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// Stores the IEEE bit pattern unchanged, so NaN and infinities of a double value are written as
// they are.
void putDouble(QByteArray &out, double d) {
  char b[8];
  qToLittleEndian(std::bit_cast<quint64>(d), b);
  out.append(b, 8);
}

[[noreturn]] void cannotWrite(const QString &why) { throw BoxError(why); }

// Counts are 32-bit in the file. A size above 4294967295 throws instead of being cut down, so the
// written count always matches the elements that follow it.
quint32 checkedCount(qsizetype n, const char *what) {
  if (n < 0 || static_cast<quint64>(n) > std::numeric_limits<quint32>::max()) {
    cannotWrite(QStringLiteral("%1 is too long to be stored in a box").arg(QLatin1String(what)));
  }
  return static_cast<quint32>(n);
}

// The length is in UTF-8 bytes, not QChars: "é" is one QChar but two bytes, so it is written as
// length 2.
void putText(QByteArray &out, const QString &s) {
  const QByteArray utf8 = s.toUtf8();
  putU32(out, checkedCount(utf8.size(), "a text"));
  out.append(utf8);
}

bool isIntegerType(int id) {
  switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

// Integers are stored as doubles. The unsigned 64-bit types go through toULongLong so that a value
// above the signed range keeps its sign; values beyond 2^53 round to the nearest double.
double integerAsDouble(const QVariant &v) {
  const int id = v.typeId();
  if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
    return static_cast<double>(v.toULongLong());
  }
  return static_cast<double>(v.toLongLong());
}

// Compares the exact metatype and does no conversion, so a QList<int> does not match
// holds<QList<qint64>>.
template <typename T>
bool holds(const QVariant &v) {
  return v.metaType() == QMetaType::fromType<T>();
}

bool isIntList(const QVariant &v) {
  return holds<QList<qint64>>(v) || holds<QList<int>>(v) || holds<QList<quint32>>(v) ||
         holds<QList<quint64>>(v) || holds<QList<qint16>>(v) || holds<QList<quint16>>(v);
}

bool isDoubleList(const QVariant &v) { return holds<QList<double>>(v) || holds<QList<float>>(v); }

// Widens each element to double. The reader returns every integer list as QList<qint64>, so the
// element type of the written list is not kept.
QList<double> intListAsDoubles(const QVariant &v) {
  QList<double> out;
  auto add = [&out](const auto &list) {
    out.reserve(list.size());
    for (auto x : list) {
      out.append(static_cast<double>(x));
    }
  };
  if (holds<QList<qint64>>(v)) {
    add(v.value<QList<qint64>>());
  } else if (holds<QList<int>>(v)) {
    add(v.value<QList<int>>());
  } else if (holds<QList<quint32>>(v)) {
    add(v.value<QList<quint32>>());
  } else if (holds<QList<quint64>>(v)) {
    add(v.value<QList<quint64>>());
  } else if (holds<QList<qint16>>(v)) {
    add(v.value<QList<qint16>>());
  } else if (holds<QList<quint16>>(v)) {
    add(v.value<QList<quint16>>());
  }
  return out;
}

// Each float widens to double exactly.
QList<double> doubleListAsDoubles(const QVariant &v) {
  if (holds<QList<double>>(v)) {
    return v.value<QList<double>>();
  }
  QList<double> out;
  for (float f : v.value<QList<float>>()) {
    out.append(f);
  }
  return out;
}

void putValue(QByteArray &out, const QVariant &v, int depth);

// The entry count comes first, then each key directly followed by its value; both sit one level
// deeper than the map.
void putMapEntries(QByteArray &out, const QList<std::pair<QVariant, QVariant>> &entries,
                   int depth) {
  putU32(out, checkedCount(entries.size(), "a map"));
  for (const auto &[k, val] : entries) {
    putValue(out, k, depth + 1);
    putValue(out, val, depth + 1);
  }
}

// The depth check runs before anything is appended. The type byte chosen by writerType comes first
// and the payload for that type follows it.
void putValue(QByteArray &out, const QVariant &v, int depth) {
  if (depth > kMaxDepth) {
    cannotWrite(QStringLiteral("a value is nested too deeply to be stored"));
  }
  const auto type = writerType(v);
  if (!type) {
    cannotWrite(QStringLiteral("a value of type %1 cannot be stored in a box")
                    .arg(QLatin1String(v.metaType().name() ? v.metaType().name() : "?")));
  }
  putU8(out, *type);
  switch (*type) {
    // A null is its type byte alone.
    case kNull:
      return;
    case kInt:
      putDouble(out, integerAsDouble(v));
      return;
    case kDouble:
      putDouble(out, v.toDouble());
      return;
    case kBool:
      putU8(out, v.toBool() ? 1 : 0);
      return;
    case kString:
      putText(out, v.toString());
      return;
    // The raw bytes follow their count.
    case kByteList: {
      const QByteArray bytes = v.toByteArray();
      putU32(out, checkedCount(bytes.size(), "a byte list"));
      out.append(bytes);
      return;
    }
    // Both kinds of list are written as 8-byte doubles per element, which is why the reader counts
    // these lists at 8 bytes an element.
    case kIntList:
    case kDoubleList: {
      const QList<double> ds = *type == kIntList ? intListAsDoubles(v) : doubleListAsDoubles(v);
      putU32(out, checkedCount(ds.size(), "a list"));
      for (double d : ds) {
        putDouble(out, d);
      }
      return;
    }
    case kBoolList: {
      const auto bs = v.value<QList<bool>>();
      putU32(out, checkedCount(bs.size(), "a list"));
      for (bool b : bs) {
        putU8(out, b ? 1 : 0);
      }
      return;
    }
    case kStringList: {
      const QStringList ss = v.toStringList();
      putU32(out, checkedCount(ss.size(), "a list"));
      for (const QString &s : ss) {
        putText(out, s);
      }
      return;
    }
    case kList: {
      const QVariantList items = v.toList();
      putU32(out, checkedCount(items.size(), "a list"));
      for (const QVariant &item : items) {
        putValue(out, item, depth + 1);
      }
      return;
    }
    // A BoxMap keeps its entry order and any key type. A QVariantHash is written in its iteration
    // order and a QVariantMap in key order; in both cases the keys are written as text.
    case kMap: {
      QList<std::pair<QVariant, QVariant>> entries;
      if (holds<BoxMap>(v)) {
        entries = v.value<BoxMap>().entries;
      } else if (holds<QVariantHash>(v)) {
        const QVariantHash h = v.toHash();
        for (auto it = h.cbegin(); it != h.cend(); ++it) {
          entries.append({it.key(), it.value()});
        }
      } else {
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
          entries.append({it.key(), it.value()});
        }
      }
      putMapEntries(out, entries, depth);
      return;
    }
    case kDateTimeWithZone: {
      const QDateTime dt = v.toDateTime();
      if (!dt.isValid()) {
        cannotWrite(QStringLiteral("an invalid date-time cannot be stored"));
      }
      // The instant is stored as milliseconds since the epoch in a double, followed by a one-byte
      // zone flag.
      putDouble(out, static_cast<double>(dt.toMSecsSinceEpoch()));
      // Only local time is "local"; UTC and fixed offsets are absolute instants.
      putU8(out, dt.timeSpec() == Qt::LocalTime ? 0 : 1);
      return;
    }
    // Reached only when writerType returns a type that has no case above.
    default:
      cannotWrite(QStringLiteral("internal error: no writer for type %1").arg(int(*type)));
  }
}

// ---------------------------------------------------------------- reading

// Strict UTF-8 to text in one pass, or nullopt. Qt's decoder rejects overlong forms,
// surrogates, code points above U+10FFFF and cut sequences; a leading byte order
// mark is part of the text (QString::fromUtf8 would drop it).
std::optional<QString> decodeUtf8(const char *p, qint64 n) {
  QStringDecoder d(QStringDecoder::Utf8,
                   QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
  QString s = d.decode(QByteArrayView(p, n));
  // With the Stateless flag, a sequence cut off at the end of the range counts as an error instead
  // of being kept for a later call, so hasError covers the whole input.
  if (d.hasError()) {
    return std::nullopt;
  }
  return s;
}

// Reads the parts of one frame body; failures throw BoxError naming the frame's offset and
// the offset of the byte where decoding failed.
class Reader {
 public:
  // Positions are relative to `data`. bodyOffset is the file offset of data[0] and is used only to
  // report the failing byte's place in the file.
  Reader(const char *data, qint64 size, qint64 frameOffset, qint64 bodyOffset)
      : m_data(reinterpret_cast<const uchar *>(data)),
        m_size(size),
        m_frameOffset(frameOffset),
        m_bodyOffset(bodyOffset) {}

  qint64 pos() const { return m_pos; }
  qint64 remaining() const { return m_size - m_pos; }

  [[noreturn]] void fail(const QString &why) const {
    throw BoxError(QStringLiteral("Bad frame at offset %1 (byte %2): %3")
                       .arg(m_frameOffset)
                       .arg(m_bodyOffset + m_pos)
                       .arg(why),
                   m_frameOffset);
  }

  // Compares with remaining() instead of adding n to the position, so a huge n cannot overflow. A
  // negative n fails too.
  void need(qint64 n, const char *what) const {
    if (n < 0 || n > remaining()) {
      fail(QStringLiteral("%1 runs past the end of the frame").arg(QLatin1String(what)));
    }
  }

  quint8 u8(const char *what) {
    need(1, what);
    return m_data[m_pos++];
  }
  quint32 u32(const char *what) {
    need(4, what);
    const quint32 v = qFromLittleEndian<quint32>(m_data + m_pos);
    m_pos += 4;
    return v;
  }
  double f64(const char *what) {
    need(8, what);
    const quint64 bits = qFromLittleEndian<quint64>(m_data + m_pos);
    m_pos += 8;
    return std::bit_cast<double>(bits);
  }
  QByteArray bytes(qint64 n, const char *what) {
    need(n, what);
    QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), n);
    m_pos += n;
    return out;
  }
  QString utf8(qint64 n, const char *what) {
    need(n, what);
    std::optional<QString> s = decodeUtf8(reinterpret_cast<const char *>(m_data + m_pos), n);
    if (!s) {
      fail(QStringLiteral("%1 is not valid UTF-8").arg(QLatin1String(what)));
    }
    m_pos += n;
    return std::move(*s);
  }

  // Reads an 8-byte double and truncates it toward zero, so -3.7 reads as -3. On NaN or infinity
  // the position goes back to the start of the number, so the error names that byte.
  qint64 integer(const char *what) {
    const qint64 at = m_pos;
    const double d = f64(what);
    if (!std::isfinite(d)) {
      m_pos = at;
      fail(QStringLiteral("%1 is not a finite number").arg(QLatin1String(what)));
    }
    // Truncate toward zero; values at or beyond the 64-bit range saturate (the writer turns
    // the largest 64-bit integer into 2^63, which must read back).
    if (d >= 9223372036854775808.0) {
      return std::numeric_limits<qint64>::max();
    }
    if (d <= -9223372036854775808.0) {
      return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(d);
  }

  // A count of elements that take at least `minBytes` bytes each.
  quint32 count(qint64 minBytes, const char *what) {
    const quint32 n = u32(what);
    if (static_cast<qint64>(n) * minBytes > remaining()) {
      m_pos -= 4;
      fail(QStringLiteral("%1 of %2 elements runs past the end of the frame")
               .arg(QLatin1String(what))
               .arg(n));
    }
    return n;
  }

  // An integer key is 4 bytes. A text key has a one-byte length, so it holds at most 255 UTF-8
  // bytes. An unknown kind rewinds so the error points at the kind byte.
  BoxKey key() {
    const qint64 at = m_pos;
    const quint8 kind = u8("the key");
    if (kind == kIntKey) {
      return BoxKey::fromInt(u32("the integer key"));
    }
    if (kind == kTextKey) {
      const quint8 n = u8("the text key's length");
      return BoxKey(utf8(n, "the text key"));
    }
    m_pos = at;
    fail(QStringLiteral("unsupported key kind %1").arg(kind));
  }

  QVariant value(int depth) {
    if (depth > kMaxDepth) {
      fail(QStringLiteral("values are nested too deeply"));
    }
    const qint64 at = m_pos;
    const quint8 type = u8("the value's type");
    switch (type) {
      case kNull:
        return {};
      case kInt:
        return QVariant::fromValue<qint64>(integer("the integer"));
      case kDouble:
        return f64("the number");
      case kBool:
        return u8("the truth value") != 0;
      case kString:
        return utf8(u32("the text's length"), "the text");
      case kByteList: {
        const quint32 n = count(1, "the byte list");
        return bytes(n, "the byte list");
      }
      // Read back as QList<qint64> whatever the list type was when it was written.
      case kIntList: {
        const quint32 n = count(8, "the integer list");
        QList<qint64> out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
          out.append(integer("an integer of the list"));
        }
        return QVariant::fromValue(out);
      }
      case kDoubleList: {
        const quint32 n = count(8, "the number list");
        QList<double> out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
          out.append(f64("a number of the list"));
        }
        return QVariant::fromValue(out);
      }
      case kBoolList: {
        const quint32 n = count(1, "the truth-value list");
        QList<bool> out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
          out.append(u8("a truth value of the list") != 0);
        }
        return QVariant::fromValue(out);
      }
      case kStringList: {
        const quint32 n = count(4, "the text list");
        QStringList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
          out.append(utf8(u32("a text's length"), "a text of the list"));
        }
        return out;
      }
      // Every element is at least its one type byte, so the count check allows one byte per
      // element.
      case kList: {
        const quint32 n = count(1, "the list");
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
          out.append(value(depth + 1));
        }
        return out;
      }
      // Needs at least 2 bytes per entry, one type byte each for key and value. Returns a
      // QVariantMap only when every key is a distinct text; otherwise it returns a BoxMap in file
      // order, so two "a" keys, or an integer key, survive as separate entries.
      case kMap: {
        const quint32 n = count(2, "the map");
        QList<std::pair<QVariant, QVariant>> entries;
        entries.reserve(n);
        bool textKeys = true;
        QSet<QString> seen;
        for (quint32 i = 0; i < n; ++i) {
          QVariant k = value(depth + 1);
          QVariant v = value(depth + 1);
          if (textKeys) {
            if (k.typeId() != QMetaType::QString || seen.contains(k.toString())) {
              textKeys = false;
            } else {
              seen.insert(k.toString());
            }
          }
          entries.append({std::move(k), std::move(v)});
        }
        if (!textKeys) {
          return QVariant::fromValue(BoxMap{entries});
        }
        QVariantMap map;
        for (const auto &[k, v] : entries) {
          map.insert(k.toString(), v);
        }
        return map;
      }
      // writerType never yields this type, so these values are only ever read. The box name is
      // Latin-1 with a one-byte length, and integer keys become quint32 variants.
      case kRefList: {
        const quint32 n = count(1, "the reference list");
        const quint8 nameLength = u8("the referenced box name's length");
        const QByteArray name = bytes(nameLength, "the referenced box name");
        BoxRefList out{QString::fromLatin1(name), {}};
        out.keys.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
          const BoxKey k = key();
          out.keys.append(k.isInt() ? QVariant::fromValue<quint32>(k.toInt()) : QVariant(k.text()));
        }
        return QVariant::fromValue(out);
      }
      // Also never written, only read; the milliseconds are taken as local time.
      case kDateTime:
        return QDateTime::fromMSecsSinceEpoch(integer("the date-time"), Qt::LocalTime);
      // Accepts one or more digits with an optional leading minus: "-12" passes, while "", "-" and
      // "1-2" fail, and the position goes back to the digits for the error.
      case kBigInt: {
        const quint8 n = u8("the big integer's length");
        const qint64 digitsAt = m_pos;
        const QByteArray digits = bytes(n, "the big integer");
        bool ok = !digits.isEmpty();
        for (qsizetype i = 0; ok && i < digits.size(); ++i) {
          const char c = digits[i];
          ok = (c >= '0' && c <= '9') || (c == '-' && i == 0 && digits.size() > 1);
        }
        if (!ok) {
          m_pos = digitsAt;
          fail(QStringLiteral("the big integer is not a decimal number"));
        }
        return QVariant::fromValue(BoxBigInt{digits});
      }
      // Any nonzero flag means UTC. The writer sets the flag for every spec other than local time,
      // so a fixed-offset time reads back as UTC at the same instant.
      case kDateTimeWithZone: {
        const qint64 ms = integer("the date-time");
        const bool utc = u8("the date-time's zone flag") != 0;
        return QDateTime::fromMSecsSinceEpoch(ms, utc ? Qt::UTC : Qt::LocalTime);
      }
      default:
        m_pos = at;
        fail(QStringLiteral("unsupported value type %1").arg(type));
    }
  }

 private:
  const uchar *m_data;
  qint64 m_size;
  qint64 m_pos = 0;
  qint64 m_frameOffset;
  qint64 m_bodyOffset;
};

}  // namespace

// zlib takes a uInt length, so the data is fed in pieces of at most 2^30 bytes. The running CRC
// over the pieces equals a one-pass CRC, and empty input gives 0.
quint32 crc32(const char *data, qint64 size) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const auto *p = reinterpret_cast<const Bytef *>(data);
  while (size > 0) {
    const uInt chunk = size > (1 << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return static_cast<quint32>(crc);
}

// Invalid variants and nullptr map to null, and a QChar is stored as text. Any type not listed
// gives nullopt, which makes putValue throw naming the type.
std::optional<ValueType> writerType(const QVariant &v) {
  if (!v.isValid()) {
    return kNull;
  }
  const int id = v.typeId();
  if (id == QMetaType::Nullptr) {
    return kNull;
  }
  if (id == QMetaType::Bool) {
    return kBool;
  }
  if (isIntegerType(id)) {
    return kInt;
  }
  if (id == QMetaType::Double || id == QMetaType::Float) {
    return kDouble;
  }
  if (id == QMetaType::QString || id == QMetaType::QChar) {
    return kString;
  }
  if (id == QMetaType::QByteArray) {
    return kByteList;
  }
  if (isIntList(v)) {
    return kIntList;
  }
  if (isDoubleList(v)) {
    return kDoubleList;
  }
  if (holds<QList<bool>>(v)) {
    return kBoolList;
  }
  if (id == QMetaType::QStringList) {
    return kStringList;
  }
  if (id == QMetaType::QVariantList) {
    return kList;
  }
  if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash || holds<BoxMap>(v)) {
    return kMap;
  }
  if (id == QMetaType::QDateTime) {
    return kDateTimeWithZone;
  }
  return std::nullopt;
}

// The length field is written as zero first and patched once the size is known. A nullopt value
// writes nothing after the key, which makes a deletion frame: 4 length + 1 kind + 4 key + 4 CRC =
// 13 bytes for an integer key. A null value adds its type byte and makes 14, so it is not a
// deletion.
QByteArray encodeFrame(const BoxKey &key, const std::optional<QVariant> &value) {
  QByteArray out;
  out.reserve(64);
  putU32(out, 0);  // length, filled in below
  if (key.isInt()) {
    putU8(out, kIntKey);
    putU32(out, key.toInt());
  } else {
    const QByteArray utf8 = key.text().toUtf8();
    if (utf8.size() > kMaxTextKeyBytes) {
      cannotWrite(QStringLiteral("the key \"%1...\" is longer than %2 UTF-8 bytes")
                      .arg(key.text().left(32))
                      .arg(kMaxTextKeyBytes));
    }
    putU8(out, kTextKey);
    putU8(out, static_cast<quint8>(utf8.size()));
    out.append(utf8);
  }
  if (value) {
    putValue(out, *value, 0);
  }
  // Adds the 4 CRC bytes that are not appended yet.
  const qint64 length = out.size() + 4;
  if (length > std::numeric_limits<quint32>::max()) {
    cannotWrite(QStringLiteral("the value of \"%1\" is too large for one frame")
                    .arg(key.toDisplayString()));
  }
  // The length is patched in before the checksum is taken, so the CRC covers the length field too.
  qToLittleEndian(static_cast<quint32>(length), out.data());
  putU32(out, crc32(out.constData(), out.size()));
  return out;
}

// `size` excludes the length field and the CRC, so the frame length is size + 8 and the body
// starts 4 bytes into the frame. Any trailing bytes after a decoded value are ignored.
Frame decodeFrameBody(const char *body, qint64 size, qint64 frameOffset) {
  Reader r(body, size, frameOffset, frameOffset + 4);
  Frame f;
  f.offset = frameOffset;
  f.length = static_cast<quint32>(size + 8);
  f.key = r.key();
  if (r.remaining() == 0) {
    f.deleted = true;
  } else {
    f.value = r.value(0);
    // Bytes of the frame left after the value are skipped.
  }
  return f;
}

// Stops at the first damaged frame. result.end is then that frame's offset, which is the end of
// the last good frame, and every frame before it has already been passed to onFrame. A BoxError
// thrown by decodeFrameBody is not caught here; it propagates out of walk.
WalkResult walk(const QByteArray &data, const std::function<void(Frame &&)> &onFrame) {
  WalkResult result;
  const qint64 size = data.size();
  const char *base = data.constData();
  qint64 o = 0;
  auto damaged = [&](const QString &why) {
    result.end = o;
    result.damaged = true;
    result.damage = why;
    return result;
  };
  while (o < size) {
    if (size - o < 4) {
      return damaged(QStringLiteral("only %1 bytes left, too few for a frame").arg(size - o));
    }
    const quint32 length = qFromLittleEndian<quint32>(base + o);
    // This lower bound keeps length - 4 and length - 8 below from going negative.
    if (length < kMinFrameLength) {
      return damaged(QStringLiteral("frame length %1 is below 8").arg(length));
    }
    if (static_cast<qint64>(length) > size - o) {
      return damaged(
          QStringLiteral("frame of %1 bytes runs past the end of the file (%2 bytes left)")
              .arg(length)
              .arg(size - o));
    }
    // The checksum is checked before any decoding, so only a body whose CRC matches can reach the
    // Reader.
    const quint32 stored = qFromLittleEndian<quint32>(base + o + length - 4);
    const quint32 computed = crc32(base + o, length - 4);
    if (stored != computed) {
      return damaged(QStringLiteral("checksum mismatch (stored %1, computed %2)")
                         .arg(stored, 8, 16, QLatin1Char('0'))
                         .arg(computed, 8, 16, QLatin1Char('0')));
    }
    Frame f = decodeFrameBody(base + o + 4, length - 8, o);
    onFrame(std::move(f));
    ++result.frames;
    o += length;
  }
  result.end = o;
  return result;
}

// Keeps the latest frame per key. superseded counts frames that were replaced or erased by a
// deletion: put a, put a, delete a leaves nothing live, 1 deletion and 2 superseded. Deleting an
// absent key counts only as a deletion.
Scan scan(const QByteArray &data) {
  Scan s;
  s.walk = walk(data, [&s](Frame &&f) {
    if (f.deleted) {
      ++s.deletions;
      if (s.live.erase(f.key) > 0) {
        ++s.superseded;
      }
      return;
    }
    auto [it, inserted] = s.live.try_emplace(f.key);
    if (!inserted) {
      ++s.superseded;
    }
    it->second = std::move(f);
  });
  return s;
}

}  // namespace BoxCodec
