/*
 * Creates the tray icon from Tray.qml once the tray watcher service is on the bus, whether it was
 * there at start or arrives later. A service watcher reports registration and unregistration, and
 * an asynchronous NameHasOwner call covers a watcher that was already registered before this
 * object existed. The icon object is built at most once and kept; later host changes only switch
 * its shown property.
 */
#include "shell/TrayHost.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

#include "shell/QmlModule.h"
#include "shell/WindowSetup.h"

TrayHost::TrayHost(QQmlEngine &engine, QWindow *window, const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      engine_(engine),
      window_(window),
      bus_(bus),
      watcher_(
          kWatcherService, bus,
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration) {
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::hostAppeared);
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &TrayHost::hostVanished);
  // Asked without blocking: the window is already on its way.
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << kWatcherService;
  auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    const QDBusPendingReply<bool> reply = *w;
    // The hostThere_ check stops a registration signal that arrived before this reply from running
    // hostAppeared a second time.
    if (reply.isValid() && reply.value() && !hostThere_) hostAppeared();
  });
}

bool TrayHost::present() const {
  return hostThere_ && tray_ && tray_->property("available").toBool();
}

void TrayHost::hostAppeared() {
  hostThere_ = true;
  if (tray_) {
    // An icon that already exists is switched off and on again for the new host rather than built
    // anew.
    tray_->setProperty("shown", false);
    tray_->setProperty("shown", true);
    return;
  }
  QQmlComponent component(&engine_, QUrl(QString::fromLatin1(QmlModule::kTrayUrl)));
  QObject *tray = component.createWithInitialProperties(
      {{QStringLiteral("window"), QVariant::fromValue<QObject *>(window_.data())}});
  // On failure tray_ stays null, so the next appearance of the host tries to build the icon again.
  if (!tray) {
    qWarning("tray icon not made: %s", qPrintable(component.errorString()));
    return;
  }
  tray->setParent(this);
  tray_ = tray;
}

void TrayHost::hostVanished() {
  hostThere_ = false;
  if (tray_) tray_->setProperty("shown", false);
  if (window_ && !window_->isVisible()) WindowSetup::bringToFront(window_);
}
