/*
 * Keeps the visible toasts as a flat list model for QML. Each toast gets an id from a counter that
 * starts at 1 and only grows, so no id is handed out twice in a run. show appends a row and
 * schedules close for that id after the scaled lifetime. close removes one row and clear resets
 * them all. Each change is wrapped in the model's begin/end calls and then followed by
 * countChanged.
 */
#include "toasts/Toasts.h"

#include <QTimer>
#include <chrono>

#include "util/delay.h"

Toasts *Toasts::instance() {
  static Toasts *toasts = new Toasts;  // one for the whole run
  return toasts;
}

Toasts *Toasts::create(QQmlEngine *, QJSEngine *) {
  // QML gets the very object C++ callers use, and CppOwnership keeps the JS engine from deleting
  // it.
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

int Toasts::show(Kind kind, const QString &text) {
  const int id = nextId_++;
  // One line: a line break would grow the toast upwards over the screen.
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  beginInsertRows({}, count(), count());
  items_.append({id, kind, line});
  endInsertRows();
  emit countChanged();
  emit shown(id, kind, line);
  QTimer::singleShot(Delay::scaled(std::chrono::milliseconds(kLifetimeMs)), Qt::PreciseTimer, this,
                     [this, id] { close(id); });
  return id;
}

// An id that is already gone matches no row and changes nothing, for instance when the timer fires
// after a manual close or a clear.
void Toasts::close(int id) {
  for (int row = 0; row < count(); ++row) {
    if (items_.at(row).id != id) continue;
    beginRemoveRows({}, row, row);
    items_.removeAt(row);
    endRemoveRows();
    emit countChanged();
    return;
  }
}

void Toasts::clear() {
  if (items_.isEmpty()) return;
  beginResetModel();
  items_.clear();
  endResetModel();
  emit countChanged();
}

QStringList Toasts::texts() const {
  QStringList out;
  for (const Item &item : items_) out << item.text;
  return out;
}

int Toasts::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant Toasts::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Item &item = items_.at(index.row());
  switch (role) {
    case IdRole:
      return item.id;
    case KindRole:
      return int(item.kind);
    case TextRole:
    case Qt::DisplayRole:
      return item.text;
  }
  return {};
}

QHash<int, QByteArray> Toasts::roleNames() const {
  return {{IdRole, "toastId"}, {KindRole, "kind"}, {TextRole, "text"}};
}
