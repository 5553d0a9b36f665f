// The one way the program's window host (Main.qml) is brought up: the program, the preview
// tool and the view tests all go through here, so they show the same thing.
#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

namespace WindowHost {
// Product name, version and the controls' style; before any view is built.
void applyIdentity();
// Loads Main.qml into `engine`; its window (not shown yet), or nullptr when it did not load.
QQuickWindow *load(QQmlApplicationEngine &engine);
}  // namespace WindowHost
