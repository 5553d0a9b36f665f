// The key-value box: held wholly in memory, backed by one append-only file of
// checksummed frames, guarded by a lock file against a second process.
//
// Threading: all calls on one thread (the UI thread). File I/O is synchronous and small: a put
// appends its one frame with one write before its task completes, so writes reach the file one
// at a time, in the order of the puts, and nothing is ever left queued behind a put that
// returned. A compaction runs inside the put that triggers it, so no read or write of the file
// can interleave with it.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

#include "box_store/box_codec.h"
#include "box_store/box_error.h"
#include "box_store/box_io.h"
#include "box_store/box_value.h"

class BoxStore;

class Box {
 public:
  // Compaction thresholds and buffer size of the box file format.
  static constexpr qint64 kCompactMinSuperseded = 60;  // more than this
  static constexpr double kCompactMinRatio = 0.15;     // more than this, superseded / keys
  static constexpr qint64 kCompactionBufferSize = 64000;

  ~Box();
  Box(const Box &) = delete;
  Box &operator=(const Box &) = delete;

  const QString &name() const { return m_name; }
  const QString &filePath() const { return m_path; }
  const QString &compactionFilePath() const { return m_compactionPath; }
  const QString &lockFilePath() const { return m_lockPath; }
  bool isOpen() const { return m_open; }

  // The latest value of `key`; an invalid QVariant when the key is absent (or holds the
  // absent value, type 0; tell them apart with contains()).
  QVariant get(const BoxKey &key) const;
  bool contains(const BoxKey &key) const;
  // The live keys in index order.
  QList<BoxKey> keys() const;
  qsizetype size() const { return static_cast<qsizetype>(m_index.size()); }

  // Changes the index at once (a get() that follows sees `value`) and completes when the frame
  // is in the file. On a failed write the index change is undone and the task throws BoxError.
  // When the write triggers a compaction that fails, the value stays written and the task
  // throws BoxError("Could not compact box: ...").
  QCoro::Task<> put(BoxKey key, QVariant value);
  // Writes a deletion frame for `key`; nothing happens when the key is absent.
  QCoro::Task<> remove(BoxKey key);
  // Completes when every write started so far has reached the file. Writes are performed
  // before put() returns, so this completes at once; it exists so that callers (exit, restart)
  // do not depend on that.
  QCoro::Task<> flush();
  // Compacts now, whatever the counts (the box tool's "compact").
  QCoro::Task<> compact();
  // Releases the file handles and the lock. The lock file stays on disk (see box.cpp).
  void close();

  // State of the index and file, for the box tool, tests and the benchmark.
  qint64 supersededFrames() const { return m_superseded; }
  qint64 fileEnd() const { return m_end; }
  bool compactionFailed() const { return m_compactionFailed; }
  // The offset and length of `key`'s latest frame, or {-1, 0}.
  std::pair<qint64, quint32> frameOf(const BoxKey &key) const;

 private:
  friend class BoxStore;
  Box(QString name, const QString &folder);
  void openFiles();  // throws BoxError
  void write(const BoxKey &key, const std::optional<QVariant> &value);
  void compactIfNeeded();
  void compactNow();
  bool reopenBoxFile(QString *error);

  QString m_name;
  QString m_path;
  QString m_compactionPath;
  QString m_lockPath;
  bool m_open = false;

  BoxIo::BoxLock m_lock;
  BoxIo::BoxFile m_read;
  BoxIo::BoxFile m_append;

  std::map<BoxKey, BoxCodec::Frame> m_index;
  qint64 m_end = 0;
  qint64 m_superseded = 0;
  bool m_compacting = false;
  bool m_compactionFailed = false;
  // A failed write could not be cut back off the file: nothing may be appended until it is.
  bool m_tailDirty = false;
};

// Names the folder of the boxes and opens them. One instance serves the program (instance());
// tests and tools may make their own.
class BoxStore {
 public:
  // The fixed extension of box files; the compaction file appends "c".
  static constexpr const char *kExtension = ".pbox";

  BoxStore();
  ~BoxStore();
  BoxStore(const BoxStore &) = delete;
  BoxStore &operator=(const BoxStore &) = delete;

  static BoxStore &instance();

  // Remembers the folder for boxes; created when a box is opened.
  void prepare(const QString &folder);
  const QString &folder() const { return m_folder; }

  // Opens the box `name` (lower-cased) in the folder, or returns it when it is already open.
  // Throws BoxError when the folder cannot be made, a file cannot be opened, another process
  // holds the lock, or the file holds a bad frame with a right checksum.
  QCoro::Task<Box *> open(QString name);
  // The open box of that name, or nullptr.
  Box *box(const QString &name) const;
  // Closes the box of that name if it is open.
  void close(const QString &name);

  static QString boxFileName(const QString &name);
  static QString boxFilePath(const QString &folder, const QString &name);

 private:
  QString m_folder;
  std::map<QString, std::unique_ptr<Box>> m_open;
  std::vector<std::unique_ptr<Box>> m_closed;  // kept so that stale pointers see isOpen() false
};
