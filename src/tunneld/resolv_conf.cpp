/*
 * Captures the resolver file as it is (absent, a symlink with its unresolved target, or a regular
 * file's bytes and mode), writes the tunnel's nameserver list over it, and later puts the capture
 * back. Snapshots go to and from JSON so the journal can carry them across a helper restart. A
 * restore first compares the file's current state with both the original and the tunnel's own
 * text, and acts only when it matches one of them.
 */
#include "resolv_conf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "atomic_file.h"

namespace {
// Regular files above 1 << 20 bytes (1 MiB) are refused rather than read into memory.
constexpr qint64 kMaxResolvConfBytes = 1 << 20;
}

QJsonObject ResolvConfSnapshot::toJson() const {
  QJsonObject json{{"existed", existed}, {"mode", int(mode)}};
  if (symlinkTarget) {
    json["symlink"] = *symlinkTarget;
  } else {
    // Bytes go as base64 so content that is not valid text survives the JSON round trip.
    json["content"] = QString::fromLatin1(content.toBase64());
  }
  return json;
}

std::optional<ResolvConfSnapshot> ResolvConfSnapshot::fromJson(const QJsonObject &json) {
  ResolvConfSnapshot s;
  s.existed = json.value("existed").toBool();
  // A missing mode falls back to 0644; the mask keeps only permission, setuid, setgid and sticky
  // bits.
  s.mode = quint32(json.value("mode").toInt(0644)) & 07777;
  if (json.contains("symlink")) {
    s.symlinkTarget = json.value("symlink").toString();
    // An empty link target counts as a damaged record, as does content that is not valid base64
    // below.
    if (s.symlinkTarget->isEmpty()) return std::nullopt;
  } else {
    const auto decoded = QByteArray::fromBase64Encoding(json.value("content").toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    s.content = decoded.decoded;
  }
  return s;
}

std::optional<ResolvConfSnapshot> takeResolvConfSnapshot(const QString &path, QString *error) {
  ResolvConfSnapshot s;
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // lstat, not stat, so a symlink is captured as a link rather than followed; when lstat fails the
  // path is taken as absent.
  if (::lstat(native.constData(), &st) != 0) {
    s.existed = false;
    return s;
  }
  s.existed = true;
  s.mode = st.st_mode & 07777;
  if (S_ISLNK(st.st_mode)) {
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
    // A result equal to the buffer size may mean the target was cut off, so it is refused along
    // with an error or an empty target.
    if (n <= 0 || n >= target.size()) {
      *error = "cannot read the link " + path;
      return std::nullopt;
    }
    s.symlinkTarget = QFile::decodeName(target.left(n));
    return s;
  }
  QFile file(path);
  // Only a regular file within the size limit is read; a directory, device or fifo at the path is
  // an error.
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxResolvConfBytes || !file.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  s.content = file.readAll();
  return s;
}

QByteArray resolvConfFor(const QList<QHostAddress> &servers) {
  QByteArray text =
      "# Written by pellora-tunneld while the tunnel is up; restored when it stops.\n";
  for (const QHostAddress &server : servers) {
    text += "nameserver " + server.toString().toLatin1() + "\n";
  }
  return text;
}

std::optional<QString> installResolvConf(const QString &path, const QByteArray &content) {
  return replaceFile(path, content, 0644);
}

std::optional<QString> restoreResolvConf(const QString &path, const ResolvConfSnapshot &original,
                                         const QByteArray &ours) {
  QString error;
  const auto now = takeResolvConfSnapshot(path, &error);
  // ours means a regular file holding exactly the tunnel's text; isOriginal means the same
  // existence and symlink target and, for a regular original, the same bytes, with the mode
  // checked separately.
  const bool isOurs = now && now->existed && !now->symlinkTarget && now->content == ours;
  const bool isOriginal = now && now->existed == original.existed &&
                          now->symlinkTarget == original.symlinkTarget &&
                          (original.symlinkTarget || now->content == original.content);
  // Already as it was, mode included: nothing to do. Same content but a different mode falls
  // through and is rewritten so the mode is set.
  if (isOriginal && now->mode == original.mode) return std::nullopt;
  // Example: if another tool wrote its own nameservers meanwhile, neither test holds and the file
  // is kept.
  if (!isOurs && !isOriginal) {
    return path + " was changed by someone else meanwhile; left as it is";
  }
  if (!original.existed) {
    if (::unlink(QFile::encodeName(path).constData()) != 0) return "cannot remove " + path;
    syncParentFolder(path);
    return std::nullopt;
  }
  if (original.symlinkTarget) return replaceWithSymlink(path, *original.symlinkTarget);
  if (auto failed = replaceFile(path, original.content, original.mode)) return failed;
  // Rewritten in place (a mount point): the mode is the old file's own; keep it right.
  ::chmod(QFile::encodeName(path).constData(), original.mode);
  return std::nullopt;
}
