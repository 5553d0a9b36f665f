/*
 * Keeps the change records in memory and rewrites the whole file on every change, so the file
 * lists what the memory holds. Records are appended at the end and dropped from the end, so the
 * list works as a stack whose newest change is undone first.
 */
#include "state_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "atomic_file.h"

namespace {
// 4 MiB and 10000 records; the same limits bound what load() reads and what persist() writes.
constexpr qint64 kMaxJournalBytes = 4 << 20;
constexpr int kMaxChanges = 10000;
}  // namespace

StateJournal::StateJournal(QString path) : path_(std::move(path)) {}

void StateJournal::load() {
  changes_.clear();
  QFile file(path_);
  if (!file.exists()) return;
  // An oversized file is refused whole rather than read in part.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJournalBytes) {
    qWarning("state file %s cannot be read", qPrintable(path_));
    return;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  const QJsonArray list = doc.object().value("changes").toArray();
  // A damaged file yields an empty list, because a non-object document has no "changes";
  // non-object entries and entries past the limit are ignored.
  if (!doc.isObject()) qWarning("state file %s is damaged", qPrintable(path_));
  for (const QJsonValue &value : list) {
    if (value.isObject() && changes_.size() < kMaxChanges) changes_ << value.toObject();
  }
}

bool StateJournal::persist() {
  QDir().mkpath(QFileInfo(path_).path());
  QJsonArray list;
  for (const QJsonObject &change : changes_) list.append(change);
  const QByteArray content =
      QJsonDocument(QJsonObject{{"version", 1}, {"changes", list}}).toJson(QJsonDocument::Compact);
  // A file that load() refuses would lose every change it lists: the change is not made.
  if (content.size() > kMaxJournalBytes) {
    qCritical("state file: %lld bytes would be more than a restart reads back",
              qint64(content.size()));
    return false;
  }
  if (auto error = replaceFile(path_, content, 0600)) {
    qCritical("state file: %s", qPrintable(*error));
    return false;
  }
  return true;
}

std::optional<int> StateJournal::record(const QJsonObject &change) {
  if (changes_.size() >= kMaxChanges) return std::nullopt;
  changes_ << change;
  if (!persist()) {
    // Takes the append back so that memory still matches the file.
    changes_.removeLast();
    return std::nullopt;
  }
  // Index of the new record, for example 0 for the first one; update() uses it later.
  return int(changes_.size() - 1);
}

bool StateJournal::update(int index, const QJsonObject &change) {
  if (index < 0 || index >= changes_.size()) return false;
  changes_[index] = change;
  return persist();
}

bool StateJournal::dropLast() {
  if (changes_.isEmpty()) return true;
  changes_.removeLast();
  // When the last record goes, the file is removed rather than written as an empty list.
  return changes_.isEmpty() ? (clear(), true) : persist();
}

void StateJournal::clear() {
  changes_.clear();
  if (QFile::exists(path_) && !QFile::remove(path_)) {
    qWarning("state file %s cannot be removed", qPrintable(path_));
  }
  syncParentFolder(path_);
}
