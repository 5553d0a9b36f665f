/*
 * Sets up and raises the one program window. prepareAndShow clears any special state, then fixes
 * the flags, size and position before showing it. bringToFront only restores a minimised window
 * and raises it.
 */
#include "shell/WindowSetup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace WindowSetup {

void prepareAndShow(QWindow *window) {
  if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
    window->setWindowStates(Qt::WindowNoState);
  }
  // Without the maximise hint, and with equal minimum and maximum, window managers offer
  // neither maximising nor resizing.
  window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
  window->setMinimumSize(kSize);
  window->setMaximumSize(kSize);
  window->resize(kSize);

  // The display under the pointer is preferred, the primary one as a fallback; with neither, the
  // position is left alone. For example, with an available area of 1920 × 1040 at the origin,
  // QRect::center gives (959, 519), so the top-left corner lands at (719, 159).
  QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    window->setScreen(screen);
    const QRect area = screen->availableGeometry();
    window->setPosition(area.center() - QPoint(kSize.width() / 2, kSize.height() / 2));
  }
  window->show();
  window->raise();
  window->requestActivate();
}

void bringToFront(QWindow *window) {
  if (window->windowStates() & Qt::WindowMinimized) window->setWindowStates(Qt::WindowNoState);
  window->show();
  window->raise();
  window->requestActivate();
}

}  // namespace WindowSetup
