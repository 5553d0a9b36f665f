// Short notices at the bottom right of the window: one line, a kind, a close button, gone
// by themselves after 5 seconds (scaled by Delay). Every screen shows them through here;
// ToastHost.qml draws the list. Newest last.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QQmlEngine>

class Toasts : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Kind { Success, Warning, Error };
  Q_ENUM(Kind)
  enum Role { IdRole = Qt::UserRole + 1, KindRole, TextRole };

  static constexpr int kLifetimeMs = 5000;

  static Toasts *instance();
  static Toasts *create(QQmlEngine *, QJSEngine *);

  // Shows `text` (one line) and answers the toast's id.
  Q_INVOKABLE int show(Toasts::Kind kind, const QString &text);
  Q_INVOKABLE void close(int id);
  // Tests: removes every toast at once.
  void clear();

  int count() const { return int(items_.size()); }
  // The texts shown now, oldest first.
  QStringList texts() const;
  Kind kindAt(int row) const { return items_.at(row).kind; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();
  void shown(int id, Toasts::Kind kind, const QString &text);

 private:
  Toasts() = default;
  struct Item {
    int id;
    Kind kind;
    QString text;
  };
  QList<Item> items_;
  int nextId_ = 1;
};
