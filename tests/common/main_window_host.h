// Brings up the program's real window host as main does, and shows it; nullptr when it did
// not load.
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "shell/WindowHost.h"

inline QQuickWindow *showMainWindowHost(QQmlApplicationEngine &engine) {
  WindowHost::applyIdentity();
  QQuickWindow *window = WindowHost::load(engine);
  if (window) window->show();
  return window;
}
