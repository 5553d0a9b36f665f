// Writing files so that a crash leaves either the old or the new content, never a mix.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>

// Writes `content` to a temporary file next to `path`, fsyncs it and renames it over
// `path` (replacing a symlink itself, never its target). When `path` is a mount point
// (a bind-mounted file), rename cannot work and the file is rewritten in place instead.
// Returns an error text.
std::optional<QString> replaceFile(const QString &path, const QByteArray &content, mode_t mode);

// Puts a symlink to `target` at `path` the same way.
std::optional<QString> replaceWithSymlink(const QString &path, const QString &target);

// Syncs the folder holding `path`, so that a rename in it survives power loss.
void syncParentFolder(const QString &path);
