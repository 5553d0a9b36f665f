// Byte layout of box frames: encoding a frame, and walking the frames of a file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

#include "box_store/box_error.h"
#include "box_store/box_value.h"

namespace BoxCodec {

// Value type bytes of the box file format.
enum ValueType : quint8 {
  kNull = 0,
  kInt = 1,
  kDouble = 2,
  kBool = 3,
  kString = 4,
  kByteList = 5,
  kIntList = 6,
  kDoubleList = 7,
  kBoolList = 8,
  kStringList = 9,
  kList = 10,
  kMap = 11,
  kRefList = 12,
  kDateTime = 16,
  kBigInt = 17,
  kDateTimeWithZone = 18,
};

// Key kind bytes.
enum KeyKind : quint8 { kIntKey = 0, kTextKey = 1 };

// The largest number of UTF-8 bytes of a text key.
constexpr int kMaxTextKeyBytes = 255;
// The smallest valid frame: length field and checksum.
constexpr quint32 kMinFrameLength = 8;

// CRC-32 as zlib computes it (reflected 0xEDB88320, init and final xor 0xFFFFFFFF).
quint32 crc32(const char *data, qint64 size);

// The type byte the writer chooses for `value`, or nullopt when it cannot be written.
std::optional<ValueType> writerType(const QVariant &value);

// A whole frame: a value frame when `value` is set (an invalid QVariant is the absent value,
// type 0), else a deletion frame. Throws BoxError when the key or the value cannot be written.
QByteArray encodeFrame(const BoxKey &key, const std::optional<QVariant> &value);

// One valid frame found by walk().
struct Frame {
  qint64 offset = 0;
  quint32 length = 0;
  BoxKey key;
  bool deleted = false;  // a deletion frame: value is unset
  QVariant value;
};

struct WalkResult {
  qint64 end = 0;        // where the walk stopped: the data's size, or the damaged frame
  bool damaged = false;  // the frame at `end` is damaged (the tail from `end` is to be cut)
  QString damage;        // why, for notices
  qint64 frames = 0;     // valid frames walked
};

// Walks the frames of `data` from offset 0 and hands each valid frame to `onFrame`. Stops at
// the first damaged frame (short, bad length, bad checksum). Throws BoxError, naming the
// frame's offset, when a frame with a right checksum has an unsupported key kind or value
// type, invalid UTF-8, or a value that runs past the frame's end.
WalkResult walk(const QByteArray &data, const std::function<void(Frame &&)> &onFrame);

// Decodes one frame body (key and value, without length field and checksum). Exposed for
// tests; `frameOffset` is used in error messages only.
Frame decodeFrameBody(const char *body, qint64 size, qint64 frameOffset);

// The index a walk builds: each live key's latest frame, in index order (integer keys first,
// then texts by code units), with the superseded and deletion counts.
struct Scan {
  std::map<BoxKey, Frame> live;
  qint64 superseded = 0;  // frames replaced or removed by a later frame of their key
  qint64 deletions = 0;   // deletion frames walked
  WalkResult walk;
};

// Walks `data` (see walk()) and builds its index. Throws BoxError like walk().
Scan scan(const QByteArray &data);

}  // namespace BoxCodec
