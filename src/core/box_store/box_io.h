// Platform seam of the box store: the box and compaction files, the lock file, renaming.
// POSIX on Linux (flock for the lock); a QFile / LockFileEx variant on Windows.
//
// Every write to a box or compaction file is one call of BoxFile::writeAll, which makes one
// write system call unless the system writes short. Tests and the benchmark see those calls
// through writeCalls() and can make them fail through setWriteFault().
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace BoxIo {

// Number of write system calls made to box and compaction files by this process.
quint64 writeCalls();

// Test seam. When set, it is asked before every write with the number of bytes to write and
// answers how many of them really reach the file before the write fails: a number >= size
// lets the write pass untouched; 0..size-1 writes that many bytes and then fails as if the
// disk were full. Pass {} to remove it.
using WriteFault = std::function<qint64(qint64 size)>;
void setWriteFault(WriteFault fault);

class BoxFile {
 public:
  enum class Mode {
    Read,      // existing file, read only
    Append,    // write only, every write goes to the end; created if missing
    Truncate,  // write only, created or emptied
  };

  BoxFile();
  ~BoxFile();
  BoxFile(const BoxFile &) = delete;
  BoxFile &operator=(const BoxFile &) = delete;

  bool open(const QString &path, Mode mode);
  void close();
  bool isOpen() const;
  const QString &path() const { return m_path; }
  QString errorString() const { return m_error; }

  // Current length of the file, or -1.
  qint64 size();
  // Reads up to `n` bytes at `offset`; fewer only at the end of the file. -1 on error.
  qint64 readAt(qint64 offset, char *dst, qint64 n);
  // Appends (Append) or writes at the current position (Truncate) all `n` bytes.
  bool writeAll(const char *data, qint64 n);
  // Cuts or extends the file to `length` bytes.
  bool truncate(qint64 length);
  // Asks the system to put the file's data on the disk.
  bool sync();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QString m_path;
  QString m_error;
};

// The lock file: opened for writing (created or emptied) and held with an exclusive lock,
// taken without waiting.
class BoxLock {
 public:
  enum class Result { Locked, HeldElsewhere, Failed };

  BoxLock();
  ~BoxLock();
  BoxLock(const BoxLock &) = delete;
  BoxLock &operator=(const BoxLock &) = delete;

  Result acquire(const QString &path);
  void release();
  bool isLocked() const;
  QString errorString() const { return m_error; }

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QString m_error;
};

bool fileExists(const QString &path);
bool removeFile(const QString &path, QString *error);
// Moves `from` over `to`, replacing it in one step where the system allows.
bool replaceFile(const QString &from, const QString &to, QString *error);

}  // namespace BoxIo
