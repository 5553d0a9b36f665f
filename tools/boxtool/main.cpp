// pellora-box: looks into and edits a preference box file without the client.
//
//   pellora-box dump PATH      one compact JSON line {"key":K,"value":V} per live entry
//   pellora-box stats PATH     one JSON line: bytes, frames, live keys, superseded frames
//   pellora-box put PATH KEY (--text VALUE | --bool true|false)
//   pellora-box delete PATH KEY
//   pellora-box compact PATH
//
// PATH is a box file (NAME.pbox) or a folder (its box "data"). dump and stats only read the
// box file: exit 0 when it is valid, 1 when it has a damaged tail (the entries before it are
// printed; the file is not changed), 2 when it cannot be read. put, delete and compact open
// the box as the client does (lock, repair, compaction) and exit 0 once the change is in the
// file, 1 when the box cannot be opened (another process holds its lock, say) or written.
// Usage errors exit 2.
#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

#include "box_store/box.h"

namespace {

constexpr int kOk = 0;
constexpr int kDamaged = 1;  // dump/stats: damaged tail; put/delete/compact: failed
constexpr int kUnreadable = 2;
constexpr int kUsage = 2;

void err(const QString &s) {
  const QByteArray b = QStringLiteral("pellora-box: %1\n").arg(s).toUtf8();
  std::fwrite(b.constData(), 1, b.size(), stderr);
}

void out(const QByteArray &line) {
  std::fwrite(line.constData(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int usage() {
  std::fputs(
      "usage: pellora-box dump PATH\n"
      "       pellora-box stats PATH\n"
      "       pellora-box put PATH KEY (--text VALUE | --bool true|false)\n"
      "       pellora-box delete PATH KEY\n"
      "       pellora-box compact PATH\n"
      "PATH is a box file (NAME"
      ".pbox) or a folder holding the box \"data\".\n",
      stderr);
  return kUsage;
}

struct Target {
  QString folder;
  QString name;
  QString file;
};

// A folder means its box "data"; a file must end in the box extension to be opened as a box.
std::optional<Target> resolve(const QString &path, bool forOpening) {
  const QFileInfo fi(path);
  const QString ext = QLatin1String(BoxStore::kExtension);
  if (fi.isDir()) {
    return Target{fi.absoluteFilePath(), QStringLiteral("data"),
                  BoxStore::boxFilePath(fi.absoluteFilePath(), QStringLiteral("data"))};
  }
  Target t{fi.absolutePath(), QString(), fi.absoluteFilePath()};
  if (fi.fileName().endsWith(ext) && fi.fileName().size() > ext.size()) {
    t.name = fi.fileName().chopped(ext.size());
  }
  if (forOpening) {
    if (t.name.isEmpty()) {
      err(QStringLiteral("%1 is neither a folder nor a box file (*%2)").arg(path, ext));
      return std::nullopt;
    }
    if (t.name != t.name.toLower()) {
      err(QStringLiteral("box names are lower case: %1").arg(path));
      return std::nullopt;
    }
  }
  return t;
}

QJsonValue toJson(const QVariant &v);

QString keyText(const QVariant &k) {
  if (k.typeId() == QMetaType::QString) {
    return k.toString();
  }
  const QJsonValue j = toJson(k);
  if (j.isDouble()) {
    return k.toString();
  }
  if (j.isString()) {
    return j.toString();
  }
  return QString::fromUtf8(
      QJsonDocument(QJsonArray{j}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
}

QString isoText(const QDateTime &dt) {
  if (dt.timeSpec() == Qt::UTC) {
    return dt.toString(Qt::ISODateWithMs);
  }
  return dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

template <typename T>
QJsonArray arrayOf(const QList<T> &list) {
  QJsonArray a;
  for (const T &x : list) {
    a.append(toJson(QVariant::fromValue(x)));
  }
  return a;
}

QJsonValue toJson(const QVariant &v) {
  if (!v.isValid()) {
    return QJsonValue::Null;
  }
  const QMetaType t = v.metaType();
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
      return v.toLongLong();
    case QMetaType::UInt:
      return static_cast<qint64>(v.toUInt());
    case QMetaType::Double: {
      const double d = v.toDouble();
      if (std::isnan(d)) {
        return QStringLiteral("NaN");
      }
      if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
      }
      return d;
    }
    case QMetaType::QString:
      return v.toString();
    case QMetaType::QByteArray: {
      QJsonArray a;
      for (char c : v.toByteArray()) {
        a.append(static_cast<int>(static_cast<uchar>(c)));
      }
      return a;
    }
    case QMetaType::QStringList:
      return QJsonArray::fromStringList(v.toStringList());
    case QMetaType::QVariantList: {
      QJsonArray a;
      for (const QVariant &x : v.toList()) {
        a.append(toJson(x));
      }
      return a;
    }
    case QMetaType::QVariantMap: {
      QJsonObject o;
      const QVariantMap m = v.toMap();
      for (auto it = m.cbegin(); it != m.cend(); ++it) {
        o.insert(it.key(), toJson(it.value()));
      }
      return o;
    }
    case QMetaType::QDateTime:
      return isoText(v.toDateTime());
    default:
      break;
  }
  if (t == QMetaType::fromType<QList<qint64>>()) {
    return arrayOf(v.value<QList<qint64>>());
  }
  if (t == QMetaType::fromType<QList<double>>()) {
    return arrayOf(v.value<QList<double>>());
  }
  if (t == QMetaType::fromType<QList<bool>>()) {
    return arrayOf(v.value<QList<bool>>());
  }
  if (t == QMetaType::fromType<BoxBigInt>()) {
    return QString::fromLatin1(v.value<BoxBigInt>().decimal);
  }
  if (t == QMetaType::fromType<BoxMap>()) {
    QJsonObject o;
    for (const auto &[k, x] : v.value<BoxMap>().entries) {
      o.insert(keyText(k), toJson(x));
    }
    return o;
  }
  if (t == QMetaType::fromType<BoxRefList>()) {
    const BoxRefList r = v.value<BoxRefList>();
    QJsonArray keys;
    for (const QVariant &k : r.keys) {
      keys.append(toJson(k));
    }
    return QJsonObject{{QStringLiteral("box"), r.boxName}, {QStringLiteral("keys"), keys}};
  }
  return v.toString();
}

// Reads and walks the box file; prints what it must and answers the exit code.
int inspect(const QString &path, bool stats) {
  const auto target = resolve(path, false);
  if (!target) {
    return kUnreadable;
  }
  QFile f(target->file);
  if (!f.open(QIODevice::ReadOnly)) {
    err(QStringLiteral("cannot read %1: %2").arg(target->file, f.errorString()));
    return kUnreadable;
  }
  const QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    err(QStringLiteral("cannot read %1: %2").arg(target->file, f.errorString()));
    return kUnreadable;
  }
  BoxCodec::Scan scan;
  try {
    scan = BoxCodec::scan(data);
  } catch (const BoxError &e) {
    err(QStringLiteral("%1: %2").arg(target->file, e.message()));
    return kUnreadable;
  }
  if (stats) {
    QJsonObject o{{QStringLiteral("bytes"), static_cast<qint64>(data.size())},
                  {QStringLiteral("frames"), scan.walk.frames},
                  {QStringLiteral("liveKeys"), static_cast<qint64>(scan.live.size())},
                  {QStringLiteral("superseded"), scan.superseded},
                  {QStringLiteral("deletions"), scan.deletions}};
    if (scan.walk.damaged) {
      o.insert(QStringLiteral("damagedAt"), scan.walk.end);
    }
    out(QJsonDocument(o).toJson(QJsonDocument::Compact));
  } else {
    for (const auto &[key, frame] : scan.live) {
      const QJsonValue k =
          key.isInt() ? QJsonValue(static_cast<qint64>(key.toInt())) : QJsonValue(key.text());
      out(QJsonDocument(QJsonObject{{QStringLiteral("key"), k},
                                    {QStringLiteral("value"), toJson(frame.value)}})
              .toJson(QJsonDocument::Compact));
    }
  }
  std::fflush(stdout);
  if (scan.walk.damaged) {
    err(QStringLiteral("%1: damaged frame at offset %2 (%3); opening the box would cut the "
                       "%4 bytes from there on")
            .arg(target->file)
            .arg(scan.walk.end)
            .arg(scan.walk.damage)
            .arg(data.size() - scan.walk.end));
    return kDamaged;
  }
  return kOk;
}

enum class Op { Put, Delete, Compact };

QCoro::Task<int> change(Target target, Op op, QString key, QVariant value) {
  BoxStore store;
  store.prepare(target.folder);
  Box *box = nullptr;
  try {
    box = co_await store.open(target.name);
  } catch (const BoxError &e) {
    err(e.message());
    co_return 1;
  }
  int code = kOk;
  try {
    switch (op) {
      case Op::Put:
        co_await box->put(key, value);
        break;
      case Op::Delete:
        if (!box->contains(key)) {
          err(QStringLiteral("no key \"%1\" in the box").arg(key));
        }
        co_await box->remove(key);
        break;
      case Op::Compact:
        co_await box->compact();
        break;
    }
    co_await box->flush();
  } catch (const BoxError &e) {
    err(e.message());
    // A compaction that fails after the write leaves the value in the file.
    const bool written = op == Op::Put      ? box->contains(key) && box->get(key) == value
                         : op == Op::Delete ? !box->contains(key)
                                            : false;
    code = written ? kOk : 1;
  } catch (const std::exception &e) {
    err(QString::fromLocal8Bit(e.what()));
    code = 1;
  }
  store.close(target.name);
  co_return code;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
    return usage();
  }
  const QString &cmd = args[0];
  if ((cmd == QLatin1String("dump") || cmd == QLatin1String("stats")) && args.size() == 2) {
    return inspect(args[1], cmd == QLatin1String("stats"));
  }

  Op op;
  QString key;
  QVariant value;
  if (cmd == QLatin1String("put") && args.size() == 5) {
    key = args[2];
    if (args[3] == QLatin1String("--text")) {
      value = args[4];
    } else if (args[3] == QLatin1String("--bool") &&
               (args[4] == QLatin1String("true") || args[4] == QLatin1String("false"))) {
      value = args[4] == QLatin1String("true");
    } else {
      return usage();
    }
    op = Op::Put;
  } else if (cmd == QLatin1String("delete") && args.size() == 3) {
    key = args[2];
    op = Op::Delete;
  } else if (cmd == QLatin1String("compact") && args.size() == 2) {
    op = Op::Compact;
  } else {
    return usage();
  }
  const auto target = resolve(args[1], true);
  if (!target) {
    return kUsage;
  }
  // change() catches every error, so the wait always ends.
  return QCoro::waitFor(change(*target, op, key, value));
}
