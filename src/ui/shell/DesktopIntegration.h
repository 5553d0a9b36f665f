// The program's place on the desktop: notifications stay quiet while the window has the
// focus, and the tray icon comes once a tray host is there.
#pragma once

class QQmlEngine;
class QWindow;

namespace DesktopIntegration {
void install(QQmlEngine &engine, QWindow *window);
}  // namespace DesktopIntegration
