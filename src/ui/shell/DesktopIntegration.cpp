/*
 * Sets the notifier's focus check to whether any window of the program has focus, and creates a
 * tray host on the session bus, parented to the engine.
 */
#include "shell/DesktopIntegration.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QWindow>

#include "services/desktop_notifier.h"
#include "shell/TrayHost.h"

namespace DesktopIntegration {

void install(QQmlEngine &engine, QWindow *window) {
  DesktopNotifier::instance()->setFocusCheck(
      [] { return QGuiApplication::focusWindow() != nullptr; });
  new TrayHost(engine, window, QDBusConnection::sessionBus(), &engine);
}

}  // namespace DesktopIntegration
