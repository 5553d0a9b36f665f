#include "box_store/box.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

// ---------------------------------------------------------------------------- Box

Box::Box(QString name, const QString &folder) : m_name(std::move(name)) {
  const QDir dir(folder);
  m_path = dir.filePath(BoxStore::boxFileName(m_name));
  m_compactionPath = m_path + QLatin1Char('c');
  m_lockPath = dir.filePath(m_name + QStringLiteral(".lock"));
}

Box::~Box() { close(); }

void Box::openFiles() {
  // The lock comes first: a second process must fail before it touches the box files, or it
  // could delete the compaction file of the process that owns the box.
  switch (m_lock.acquire(m_lockPath)) {
    case BoxIo::BoxLock::Result::Locked:
      break;
    case BoxIo::BoxLock::Result::HeldElsewhere:
      throw BoxLockedError(
          QStringLiteral("Cannot open the box \"%1\": another process holds its lock (%2)")
              .arg(m_name, m_lockPath));
    case BoxIo::BoxLock::Result::Failed:
      throw BoxError(
          QStringLiteral("Cannot open the box \"%1\": %2").arg(m_name, m_lock.errorString()));
  }
  auto fail = [this](const QString &why, qint64 offset = -1) {
    m_read.close();
    m_append.close();
    m_lock.release();
    throw BoxError(QStringLiteral("Cannot open the box \"%1\": %2").arg(m_name, why), offset);
  };

  // Settle the box file.
  QString error;
  if (BoxIo::fileExists(m_path)) {
    if (BoxIo::fileExists(m_compactionPath) && !BoxIo::removeFile(m_compactionPath, &error)) {
      qWarning().noquote() << QStringLiteral(
                                  "Box \"%1\": could not delete the leftover compaction file: %2")
                                  .arg(m_name, error);
    }
  } else if (BoxIo::fileExists(m_compactionPath)) {
    qWarning().noquote() << QStringLiteral(
                                "Box \"%1\": no box file but a compaction file; restoring %2 as %3")
                                .arg(m_name, m_compactionPath, m_path);
    if (!BoxIo::replaceFile(m_compactionPath, m_path, &error)) {
      fail(error);
    }
  }
  // Open for appending first: it creates a missing box file.
  if (!m_append.open(m_path, BoxIo::BoxFile::Mode::Append)) {
    fail(m_append.errorString());
  }
  if (!m_read.open(m_path, BoxIo::BoxFile::Mode::Read)) {
    fail(m_read.errorString());
  }

  const qint64 size = m_read.size();
  if (size < 0) {
    fail(m_read.errorString());
  }
  QByteArray data;
  data.resize(size);
  if (m_read.readAt(0, data.data(), size) != size) {
    fail(QStringLiteral("%1 could not be read whole: %2").arg(m_path, m_read.errorString()));
  }

  BoxCodec::Scan scan;
  try {
    scan = BoxCodec::scan(data);
  } catch (const BoxError &e) {
    fail(QStringLiteral("%1: %2").arg(m_path, e.message()), e.offset());
  }
  m_index = std::move(scan.live);
  m_superseded = scan.superseded;
  m_end = scan.walk.end;

  if (scan.walk.damaged) {
    qWarning().noquote() << QStringLiteral(
                                "Box \"%1\": damaged frame at offset %2 of %3 (%4); cutting the "
                                "file to %2 bytes, %5 bytes dropped")
                                .arg(m_name)
                                .arg(m_end)
                                .arg(m_path, scan.walk.damage)
                                .arg(size - m_end);
    if (!m_append.truncate(m_end)) {
      fail(m_append.errorString());
    }
  }
  m_open = true;
}

QVariant Box::get(const BoxKey &key) const {
  const auto it = m_index.find(key);
  return it == m_index.end() ? QVariant() : it->second.value;
}

bool Box::contains(const BoxKey &key) const { return m_index.count(key) > 0; }

QList<BoxKey> Box::keys() const {
  QList<BoxKey> out;
  out.reserve(size());
  for (const auto &[k, f] : m_index) {
    out.append(k);
  }
  return out;
}

std::pair<qint64, quint32> Box::frameOf(const BoxKey &key) const {
  const auto it = m_index.find(key);
  if (it == m_index.end()) {
    return {-1, 0};
  }
  return {it->second.offset, it->second.length};
}

QCoro::Task<> Box::put(BoxKey key, QVariant value) {
  write(key, std::optional<QVariant>(std::move(value)));
  co_return;
}

QCoro::Task<> Box::remove(BoxKey key) {
  if (contains(key)) {
    write(key, std::nullopt);
  }
  co_return;
}

QCoro::Task<> Box::flush() {
  // Every put wrote its frame before it returned; nothing is queued.
  co_return;
}

QCoro::Task<> Box::compact() {
  if (!m_open) {
    throw BoxError(QStringLiteral("The box \"%1\" is closed").arg(m_name));
  }
  compactNow();
  co_return;
}

void Box::write(const BoxKey &key, const std::optional<QVariant> &value) {
  if (!m_open) {
    throw BoxError(QStringLiteral("The box \"%1\" is closed").arg(m_name));
  }
  // Encoding checks the key and value before anything changes.
  const QByteArray frame = BoxCodec::encodeFrame(key, value);

  // Change the index at once, remembering what it replaces.
  std::optional<BoxCodec::Frame> replaced;
  if (auto it = m_index.find(key); it != m_index.end()) {
    replaced = std::move(it->second);
    m_index.erase(it);
    ++m_superseded;
  }
  if (value) {
    BoxCodec::Frame f;
    f.offset = m_end;
    f.length = static_cast<quint32>(frame.size());
    f.key = key;
    f.value = *value;
    m_index.emplace(key, std::move(f));
  }

  // Append the frame with one write.
  QString error;
  bool ok = true;
  if (m_tailDirty) {
    ok = m_append.truncate(m_end);
    if (ok) {
      m_tailDirty = false;
    } else {
      error = m_append.errorString();
    }
  }
  if (ok) {
    ok = m_append.writeAll(frame.constData(), frame.size());
    if (!ok) {
      error = m_append.errorString();
      // Put the end of the file back where it was, so that the next frame follows the last
      // good one. If even that fails, no frame may be appended until it succeeds.
      if (!m_append.truncate(m_end)) {
        m_tailDirty = true;
      }
    }
  }
  if (!ok) {
    m_index.erase(key);
    if (replaced) {
      --m_superseded;
      m_index.emplace(key, std::move(*replaced));
    }
    qWarning().noquote() << QStringLiteral("Box \"%1\": write of \"%2\" failed: %3")
                                .arg(m_name, key.toDisplayString(), error);
    throw BoxError(QStringLiteral("Could not write to box \"%1\": %2").arg(m_name, error));
  }
  m_end += frame.size();
  compactIfNeeded();
}

void Box::compactIfNeeded() {
  if (m_compacting || m_compactionFailed) {
    return;
  }
  if (m_superseded <= kCompactMinSuperseded) {
    return;
  }
  const qsizetype keys = size();
  if (keys > 0 &&
      static_cast<double>(m_superseded) / static_cast<double>(keys) <= kCompactMinRatio) {
    return;
  }
  compactNow();
}

namespace {
// Reads the box file through one buffer of Box::kCompactionBufferSize bytes.
class BufferedReader {
 public:
  explicit BufferedReader(BoxIo::BoxFile &file) : m_file(file) {
    m_buffer.resize(Box::kCompactionBufferSize);
  }

  // Appends `length` bytes from `offset` to `out`. False at the end of the file (eof set) or
  // on a read error.
  bool copy(qint64 offset, qint64 length, QByteArray &out, bool &eof) {
    eof = false;
    while (length > 0) {
      if (offset < m_start || offset >= m_start + m_filled) {
        const qint64 got = m_file.readAt(offset, m_buffer.data(), m_buffer.size());
        if (got < 0) {
          return false;
        }
        m_start = offset;
        m_filled = got;
        if (got == 0) {
          eof = true;
          return false;
        }
      }
      const qint64 avail = m_start + m_filled - offset;
      const qint64 n = qMin(avail, length);
      out.append(m_buffer.constData() + (offset - m_start), n);
      offset += n;
      length -= n;
    }
    return true;
  }

 private:
  BoxIo::BoxFile &m_file;
  QByteArray m_buffer;
  qint64 m_start = 0;
  qint64 m_filled = 0;
};
}  // namespace

void Box::compactNow() {
  m_compacting = true;
  struct Reset {
    bool &flag;
    ~Reset() { flag = false; }
  } reset{m_compacting};

  auto failed = [this](const QString &why) {
    m_compactionFailed = true;
    qWarning().noquote() << QStringLiteral("Box \"%1\": could not compact: %2").arg(m_name, why);
    return BoxError(QStringLiteral("Could not compact box: %1").arg(why));
  };

  // The live frames in file order.
  std::vector<BoxCodec::Frame *> frames;
  frames.reserve(m_index.size());
  for (auto &[k, f] : m_index) {
    frames.push_back(&f);
  }
  std::sort(frames.begin(), frames.end(), [](const BoxCodec::Frame *a, const BoxCodec::Frame *b) {
    return a->offset < b->offset;
  });

  BoxIo::BoxFile out;
  if (!out.open(m_compactionPath, BoxIo::BoxFile::Mode::Truncate)) {
    throw failed(out.errorString());
  }
  BufferedReader reader(m_read);
  QByteArray buffer;
  buffer.reserve(kCompactionBufferSize + 4096);
  for (const BoxCodec::Frame *f : frames) {
    bool eof = false;
    if (!reader.copy(f->offset, f->length, buffer, eof)) {
      out.close();  // left behind; deleted at the next opening
      throw failed(eof ? QStringLiteral("Unexpected EOF.") : m_read.errorString());
    }
    if (buffer.size() >= kCompactionBufferSize) {
      if (!out.writeAll(buffer.constData(), buffer.size())) {
        throw failed(out.errorString());
      }
      buffer.clear();
    }
  }
  if (!buffer.isEmpty() && !out.writeAll(buffer.constData(), buffer.size())) {
    throw failed(out.errorString());
  }
  // The copy must be on the disk before it replaces the box file.
  if (!out.sync()) {
    throw failed(out.errorString());
  }
  out.close();

  m_read.close();
  m_append.close();
  QString error;
  const bool renamed = BoxIo::replaceFile(m_compactionPath, m_path, &error);
  if (!reopenBoxFile(&error)) {
    // Without handles the box cannot go on; its values stay readable in memory.
    m_open = false;
    throw failed(error);
  }
  if (!renamed) {
    throw failed(error);
  }

  qint64 offset = 0;
  for (BoxCodec::Frame *f : frames) {
    f->offset = offset;
    offset += f->length;
  }
  m_end = offset;
  m_superseded = 0;
  m_tailDirty = false;
}

bool Box::reopenBoxFile(QString *error) {
  if (!m_append.open(m_path, BoxIo::BoxFile::Mode::Append)) {
    *error = m_append.errorString();
    return false;
  }
  if (!m_read.open(m_path, BoxIo::BoxFile::Mode::Read)) {
    *error = m_read.errorString();
    m_append.close();
    return false;
  }
  return true;
}

void Box::close() {
  m_open = false;
  m_read.close();
  m_append.close();
  // The lock file is not deleted: a process that opened it a moment earlier could otherwise
  // lock the deleted file while a third one locks a new one. Releasing the lock is enough.
  m_lock.release();
}

// ---------------------------------------------------------------------------- BoxStore

BoxStore::BoxStore() = default;
BoxStore::~BoxStore() = default;

BoxStore &BoxStore::instance() {
  static BoxStore store;
  return store;
}

void BoxStore::prepare(const QString &folder) {
  QString f = QDir::cleanPath(folder);  // drops a trailing separator
  m_folder = f;
}

QString BoxStore::boxFileName(const QString &name) {
  return name.toLower() + QLatin1String(kExtension);
}

QString BoxStore::boxFilePath(const QString &folder, const QString &name) {
  return QDir(QDir::cleanPath(folder)).filePath(boxFileName(name));
}

QCoro::Task<Box *> BoxStore::open(QString name) {
  name = name.toLower();
  if (m_folder.isEmpty()) {
    throw BoxError(QStringLiteral("Cannot open the box \"%1\": no folder for boxes").arg(name));
  }
  if (auto it = m_open.find(name); it != m_open.end()) {
    if (it->second->isOpen()) {
      co_return it->second.get();
    }
    m_closed.push_back(std::move(it->second));
    m_open.erase(it);
  }
  if (!QDir().mkpath(m_folder)) {
    throw BoxError(QStringLiteral("Cannot open the box \"%1\": cannot create the folder %2")
                       .arg(name, m_folder));
  }
  std::unique_ptr<Box> box(new Box(name, m_folder));
  box->openFiles();
  Box *raw = box.get();
  m_open.emplace(name, std::move(box));
  co_return raw;
}

Box *BoxStore::box(const QString &name) const {
  const auto it = m_open.find(name.toLower());
  return it != m_open.end() && it->second->isOpen() ? it->second.get() : nullptr;
}

void BoxStore::close(const QString &name) {
  const auto it = m_open.find(name.toLower());
  if (it == m_open.end()) {
    return;
  }
  it->second->close();
  m_closed.push_back(std::move(it->second));
  m_open.erase(it);
}
