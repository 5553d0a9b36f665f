/*
 * Implements the BoxIo seam twice, chosen at compile time: POSIX descriptors with pread, write,
 * ftruncate, fsync and flock, or QFile plus Win32 handles and LockFileEx on Windows. BoxFile and
 * BoxLock each keep their platform handle in a private Impl and store the text of the last failure
 * in m_error, which errorString() returns; failures are reported through return values, not
 * exceptions. Both writeAll variants ask the shared write fault before writing and count each
 * write call in g_writeCalls. open() and acquire() first close any handle they still hold, so one
 * object can be reopened.
 */
#include "box_store/box_io.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace BoxIo {

namespace {
// Relaxed ordering: callers only read the running total, nothing else is ordered by it.
std::atomic<quint64> g_writeCalls{0};
WriteFault g_writeFault;  // UI thread only (tests)

#ifndef Q_OS_WIN
// strerror gives text in the locale's encoding, hence fromLocal8Bit.
QString sysError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
// Converts the path to the byte form the system calls expect.
QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }
#endif
}  // namespace

quint64 writeCalls() { return g_writeCalls.load(std::memory_order_relaxed); }
void setWriteFault(WriteFault fault) { g_writeFault = std::move(fault); }

#ifndef Q_OS_WIN

// ------------------------------------------------------------------ POSIX

struct BoxFile::Impl {
  int fd = -1;
};

BoxFile::BoxFile() : d(std::make_unique<Impl>()) {}
BoxFile::~BoxFile() { close(); }

bool BoxFile::open(const QString &path, Mode mode) {
  close();
  m_path = path;
  // O_CLOEXEC keeps the descriptor out of child processes; Read has no O_CREAT, so a missing file
  // fails to open.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::Append:
      flags |= O_WRONLY | O_APPEND | O_CREAT;
      break;
    case Mode::Truncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  int fd = -1;
  // Retried only when a signal interrupted the call; 0600 applies only when the file is created.
  do {
    fd = ::open(nativePath(path).constData(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    m_error = QStringLiteral("Cannot open %1: %2").arg(path, sysError(errno));
    return false;
  }
  d->fd = fd;
  return true;
}

void BoxFile::close() {
  if (d->fd >= 0) {
    ::close(d->fd);
    d->fd = -1;
  }
}

bool BoxFile::isOpen() const { return d->fd >= 0; }

// fstat on the open descriptor; on a closed object fd is -1, so this fails and returns -1.
qint64 BoxFile::size() {
  struct stat st {};
  if (::fstat(d->fd, &st) != 0) {
    m_error = QStringLiteral("Cannot read the size of %1: %2").arg(m_path, sysError(errno));
    return -1;
  }
  return st.st_size;
}

// pread leaves the file position alone and may return fewer bytes than asked, so it loops; r == 0
// means end of file. Example: a 10-byte file and readAt(6, dst, 8) returns 4.
qint64 BoxFile::readAt(qint64 offset, char *dst, qint64 n) {
  qint64 done = 0;
  while (done < n) {
    const ssize_t r = ::pread(d->fd, dst + done, static_cast<size_t>(n - done), offset + done);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      m_error = QStringLiteral("Cannot read %1: %2").arg(m_path, sysError(errno));
      return -1;
    }
    if (r == 0) {
      break;
    }
    done += r;
  }
  return done;
}

// Loops because write may be short; the fault is asked again each pass with the bytes still left.
// Example: chunk 100 and a fault answering 30 writes 30 bytes, then fails with the ENOSPC text; a
// negative answer is clamped to 0, so nothing is written.
bool BoxFile::writeAll(const char *data, qint64 n) {
  qint64 done = 0;
  while (done < n) {
    qint64 chunk = n - done;
    bool injected = false;
    if (g_writeFault) {
      const qint64 allowed = g_writeFault(chunk);
      if (allowed < chunk) {
        chunk = qMax<qint64>(allowed, 0);
        injected = true;
      }
    }
    if (chunk > 0) {
      g_writeCalls.fetch_add(1, std::memory_order_relaxed);
      const ssize_t w = ::write(d->fd, data + done, static_cast<size_t>(chunk));
      if (w < 0) {
        // An interrupted injected write is not retried: an injected write must end in failure
        // after one attempt.
        if (errno == EINTR && !injected) {
          continue;
        }
        m_error = QStringLiteral("Cannot write to %1: %2").arg(m_path, sysError(errno));
        return false;
      }
      done += w;
    }
    // The failure comes after the allowed bytes were written, leaving a partial write in the file
    // as a full disk would.
    if (injected) {
      m_error = QStringLiteral("Cannot write to %1: %2").arg(m_path, sysError(ENOSPC));
      return false;
    }
  }
  return true;
}

// ftruncate cuts the file, or extends it with zero bytes when `length` exceeds its size.
bool BoxFile::truncate(qint64 length) {
  int r = 0;
  do {
    r = ::ftruncate(d->fd, length);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    m_error = QStringLiteral("Cannot cut %1 to %2 bytes: %3")
                  .arg(m_path)
                  .arg(length)
                  .arg(sysError(errno));
    return false;
  }
  return true;
}

bool BoxFile::sync() {
  if (::fsync(d->fd) != 0) {
    m_error = QStringLiteral("Cannot sync %1: %2").arg(m_path, sysError(errno));
    return false;
  }
  return true;
}

struct BoxLock::Impl {
  int fd = -1;
};

BoxLock::BoxLock() : d(std::make_unique<Impl>()) {}
BoxLock::~BoxLock() { release(); }

// The lock file is emptied on every attempt (O_TRUNC) and locked without waiting; on any failure
// the descriptor is closed again, so the object never holds an open but unlocked file.
BoxLock::Result BoxLock::acquire(const QString &path) {
  release();
  int fd = -1;
  do {
    fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    m_error = QStringLiteral("Cannot open the lock file %1: %2").arg(path, sysError(errno));
    return Result::Failed;
  }
  int r = 0;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // errno is saved before close(), which may change it.
    const int err = errno;
    ::close(fd);
    // EWOULDBLOCK from a non-blocking flock means another descriptor holds the lock.
    if (err == EWOULDBLOCK) {
      m_error = QStringLiteral("The lock file %1 is held by another process").arg(path);
      return Result::HeldElsewhere;
    }
    m_error = QStringLiteral("Cannot lock %1: %2").arg(path, sysError(err));
    return Result::Failed;
  }
  d->fd = fd;
  return Result::Locked;
}

void BoxLock::release() {
  if (d->fd >= 0) {
    ::close(d->fd);  // closing the only descriptor releases the flock
    d->fd = -1;
  }
}

bool BoxLock::isLocked() const { return d->fd >= 0; }

// Any stat failure, including a permission error, counts as not existing.
bool fileExists(const QString &path) {
  struct stat st {};
  return ::stat(nativePath(path).constData(), &st) == 0;
}

// A file that is already missing counts as removed, so removing twice succeeds.
bool removeFile(const QString &path, QString *error) {
  if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT) {
    if (error) {
      *error = QStringLiteral("Cannot delete %1: %2").arg(path, sysError(errno));
    }
    return false;
  }
  return true;
}

// rename replaces an existing `to` in one step; both paths must be on the same file system.
bool replaceFile(const QString &from, const QString &to, QString *error) {
  if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
    if (error) {
      *error = QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, sysError(errno));
    }
    return false;
  }
  return true;
}

#else

// ------------------------------------------------------------------ Windows

struct BoxFile::Impl {
  QFile file;
};

BoxFile::BoxFile() : d(std::make_unique<Impl>()) {}
BoxFile::~BoxFile() { close(); }

bool BoxFile::open(const QString &path, Mode mode) {
  close();
  m_path = path;
  d->file.setFileName(path);
  // Unbuffered: each write goes straight to the file, so nothing stays in a Qt buffer when sync()
  // runs.
  QIODevice::OpenMode m = QIODevice::Unbuffered;
  switch (mode) {
    case Mode::Read:
      m |= QIODevice::ReadOnly;
      break;
    case Mode::Append:
      // QIODevice::Append implies write-only and creates the file if missing.
      m |= QIODevice::Append;
      break;
    case Mode::Truncate:
      m |= QIODevice::WriteOnly | QIODevice::Truncate;
      break;
  }
  if (!d->file.open(m)) {
    m_error = QStringLiteral("Cannot open %1: %2").arg(path, d->file.errorString());
    return false;
  }
  return true;
}

void BoxFile::close() { d->file.close(); }
bool BoxFile::isOpen() const { return d->file.isOpen(); }
qint64 BoxFile::size() { return d->file.size(); }

// Unlike pread, seek moves the file position, so reads and position-based writes on one object
// interfere.
qint64 BoxFile::readAt(qint64 offset, char *dst, qint64 n) {
  if (!d->file.seek(offset)) {
    m_error = QStringLiteral("Cannot read %1: %2").arg(m_path, d->file.errorString());
    return -1;
  }
  qint64 done = 0;
  while (done < n) {
    const qint64 r = d->file.read(dst + done, n - done);
    if (r < 0) {
      m_error = QStringLiteral("Cannot read %1: %2").arg(m_path, d->file.errorString());
      return -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

// Unlike the POSIX variant, the fault is asked once for all of `n`, and a short QFile write is an
// error, not retried.
bool BoxFile::writeAll(const char *data, qint64 n) {
  qint64 chunk = n;
  bool injected = false;
  if (g_writeFault) {
    const qint64 allowed = g_writeFault(n);
    if (allowed < n) {
      chunk = qMax<qint64>(allowed, 0);
      injected = true;
    }
  }
  if (chunk > 0) {
    g_writeCalls.fetch_add(1, std::memory_order_relaxed);
    if (d->file.write(data, chunk) != chunk) {
      m_error = QStringLiteral("Cannot write to %1: %2").arg(m_path, d->file.errorString());
      return false;
    }
  }
  if (injected) {
    m_error = QStringLiteral("Cannot write to %1: disk full (injected)").arg(m_path);
    return false;
  }
  return true;
}

bool BoxFile::truncate(qint64 length) {
  if (!d->file.resize(length)) {
    m_error = QStringLiteral("Cannot cut %1: %2").arg(m_path, d->file.errorString());
    return false;
  }
  return true;
}

bool BoxFile::sync() {
  // Maps QFile's C runtime descriptor to its Win32 handle for FlushFileBuffers.
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(d->file.handle()));
  return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

struct BoxLock::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

BoxLock::BoxLock() : d(std::make_unique<Impl>()) {}
BoxLock::~BoxLock() { release(); }

BoxLock::Result BoxLock::acquire(const QString &path) {
  release();
  // Sharing flags let other processes open the file, so exclusion rests on LockFileEx;
  // CREATE_ALWAYS creates or empties it.
  const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      m_error = QStringLiteral("The lock file %1 is held by another process").arg(path);
      return Result::HeldElsewhere;
    }
    m_error =
        QStringLiteral("Cannot open the lock file %1 (error %2)").arg(path).arg(GetLastError());
    return Result::Failed;
  }
  // A zeroed OVERLAPPED starts the locked range at offset 0; MAXDWORD for both length halves
  // covers every byte.
  OVERLAPPED ov{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &ov)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    // Both errors are taken to mean the range is already locked by someone else.
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      m_error = QStringLiteral("The lock file %1 is held by another process").arg(path);
      return Result::HeldElsewhere;
    }
    m_error = QStringLiteral("Cannot lock %1 (error %2)").arg(path).arg(err);
    return Result::Failed;
  }
  d->handle = h;
  return Result::Locked;
}

void BoxLock::release() {
  if (d->handle != INVALID_HANDLE_VALUE) {
    CloseHandle(d->handle);  // releases the lock
    d->handle = INVALID_HANDLE_VALUE;
  }
}

bool BoxLock::isLocked() const { return d->handle != INVALID_HANDLE_VALUE; }

bool fileExists(const QString &path) { return QFileInfo::exists(path); }

// A missing file counts as removed, as on POSIX.
bool removeFile(const QString &path, QString *error) {
  if (QFile::exists(path) && !QFile::remove(path)) {
    if (error) *error = QStringLiteral("Cannot delete %1").arg(path);
    return false;
  }
  return true;
}

bool replaceFile(const QString &from, const QString &to, QString *error) {
  // MOVEFILE_REPLACE_EXISTING overwrites `to`; MOVEFILE_WRITE_THROUGH returns only after the move
  // has been flushed to disk.
  if (!MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (error) {
      *error =
          QStringLiteral("Cannot rename %1 to %2 (error %3)").arg(from, to).arg(GetLastError());
    }
    return false;
  }
  return true;
}

#endif

}  // namespace BoxIo
