// A small freedesktop notification server for tests, on a bus connection of its own (so the
// client's calls go through the bus daemon like any other). Keeps every call it was sent.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app;
    uint replaces = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;
  };

  // Registers on the session bus under its own connection; false when the name is taken.
  bool start(const QString &connectionName) {
    bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    return bus_.isConnected() &&
           bus_.registerObject(
               QStringLiteral("/org/freedesktop/Notifications"), this,
               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  void stop() {
    bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(bus_.name());
  }

  QList<Call> calls;
  QStringList capabilities{QStringLiteral("body")};

  // The user closed notice `id` (reason 2: dismissed).
  void dismiss(uint id) { emit NotificationClosed(id, 2); }

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString &app, uint replaces, const QString & /*icon*/, const QString &summary,
              const QString &body, const QStringList & /*actions*/, const QVariantMap &hints,
              int timeout) {
    const uint id = replaces ? replaces : ++lastId_;
    calls.append({app, replaces, summary, body, hints, timeout, id});
    return id;
  }
  void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
  QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-server");
  }

 signals:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString &actionKey);

 private:
  QDBusConnection bus_{QString()};
  uint lastId_ = 0;
};
