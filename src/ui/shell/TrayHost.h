// Makes the tray icon once a tray host (org.kde.StatusNotifierWatcher) is on the session bus,
// never before: Qt decides once per process whether its tray speaks to one. Without a host
// nothing is made; a host that goes away takes the icon along and brings a hidden window
// back, so the window never hides into a missing tray.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPointer>

class QQmlEngine;
class QWindow;

class TrayHost : public QObject {
  Q_OBJECT
 public:
  static inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

  TrayHost(QQmlEngine &engine, QWindow *window, const QDBusConnection &bus,
           QObject *parent = nullptr);
  // The icon exists and its host is there.
  bool present() const;

 private:
  void hostAppeared();
  void hostVanished();

  QQmlEngine &engine_;
  QPointer<QWindow> window_;
  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  QPointer<QObject> tray_;
  bool hostThere_ = false;
};
