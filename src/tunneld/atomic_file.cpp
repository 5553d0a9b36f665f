/*
 * Replaces files and symlinks so that a crash leaves either the old or the new content. The
 * content goes to a uniquely named hidden file in the same folder, is fsynced, is renamed over the
 * target, and then the folder is synced. rewriteInPlace is the fallback when rename reports EBUSY.
 * Failures come back as text built from errno.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {
QString errnoText(const QString &what) {
  return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray &content) {
  qsizetype done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
    // An interrupted write is retried. A write of zero bytes counts as failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  // The data must be on disk before a rename makes it visible under the real name.
  return ::fsync(fd) == 0;
}

QByteArray temporaryTemplate(const QString &path) {
  const QFileInfo info(path);
  // For example, "/etc/foo.conf" gives "/etc/.foo.conf.pellora-XXXXXX". Staying in the same folder
  // keeps the rename on one filesystem.
  return QFile::encodeName(info.path() + "/." + info.fileName() + ".pellora-XXXXXX");
}

std::optional<QString> rewriteInPlace(const QString &path, const QByteArray &content) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errnoText("open " + path);
  const bool ok = writeAll(fd, content);
  ::close(fd);
  if (!ok) return errnoText("write " + path);
  return std::nullopt;
}
}  // namespace

void syncParentFolder(const QString &path) {
  const int fd =
      ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::optional<QString> replaceFile(const QString &path, const QByteArray &content, mode_t mode) {
  QByteArray tmp = temporaryTemplate(path);
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errnoText("create a temporary file for " + path);
  // fchmod sets the wanted mode on the temporary file before any content is written to it.
  const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, content);
  ::close(fd);
  if (!written) {
    ::unlink(tmp.constData());
    return errnoText("write " + path);
  }
  if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
    // errno is saved because unlink may overwrite it before the error text is built.
    const int renameError = errno;
    ::unlink(tmp.constData());
    if (renameError == EBUSY) return rewriteInPlace(path, content);
    errno = renameError;
    return errnoText("replace " + path);
  }
  syncParentFolder(path);
  return std::nullopt;
}

std::optional<QString> replaceWithSymlink(const QString &path, const QString &target) {
  // mkstemp reserves a free name; the symlink takes its place.
  QByteArray tmp = temporaryTemplate(path);
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errnoText("create a temporary name for " + path);
  ::close(fd);
  ::unlink(tmp.constData());
  if (::symlink(QFile::encodeName(target).constData(), tmp.constData()) != 0) {
    return errnoText("symlink " + path);
  }
  if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
    // The text is built before unlink so that errno still describes the failed rename.
    const QString error = errnoText("replace " + path);
    ::unlink(tmp.constData());
    return error;
  }
  syncParentFolder(path);
  return std::nullopt;
}
