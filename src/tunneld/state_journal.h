// The record of every change the helper makes to the system, kept in a file so that a
// helper that was killed can undo them when it starts again. A change is recorded before
// it is made; the file is replaced atomically (temporary file, fsync, rename) each time.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class StateJournal {
 public:
  explicit StateJournal(QString path);

  // Reads what an earlier run left; a missing file is an empty journal. An unreadable
  // file is reported and treated as empty (it is replaced on the next record).
  void load();

  // Appends a change and persists; returns its index, or nullopt when the file could not
  // be written or would grow beyond what load() reads (the change must then not be made).
  std::optional<int> record(const QJsonObject &change);
  // Replaces a recorded change (to add what is only known after it was made, e.g. a pid).
  bool update(int index, const QJsonObject &change);
  // Drops the newest change once it has been undone.
  bool dropLast();

  const QList<QJsonObject> &changes() const { return changes_; }
  bool isEmpty() const { return changes_.isEmpty(); }
  // Removes the file; the journal is empty afterwards.
  void clear();
  QString path() const { return path_; }

 private:
  bool persist();

  QString path_;
  QList<QJsonObject> changes_;
};
