// Replacing the resolver file while the tunnel is up and putting the original back
// exactly: its bytes, its mode, and whether it was a symlink (and where it pointed).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct ResolvConfSnapshot {
  bool existed = false;
  std::optional<QString> symlinkTarget;  // the link's own text, unresolved
  QByteArray content;                    // of a regular file
  quint32 mode = 0644;

  QJsonObject toJson() const;
  static std::optional<ResolvConfSnapshot> fromJson(const QJsonObject &json);
};

// What `path` is now; nullopt (with `error`) when it cannot be read.
std::optional<ResolvConfSnapshot> takeResolvConfSnapshot(const QString &path, QString *error);

// The file the tunnel's resolvers are written as.
QByteArray resolvConfFor(const QList<QHostAddress> &servers);

// Writes `content` at `path` as a regular file.
std::optional<QString> installResolvConf(const QString &path, const QByteArray &content);

// Puts `original` back, unless the file has meanwhile been changed to something that is
// neither ours (`ours`) nor the original: then someone else owns it now and it is left.
std::optional<QString> restoreResolvConf(const QString &path, const ResolvConfSnapshot &original,
                                         const QByteArray &ours);
