// The one way the program's window host (Main.qml) is brought up: the program, the preview
// tool and the view tests all go through here, so they show the same thing.
#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

namespace WindowHost {
// Product name, version and the controls' style; before any view is built.
void applyIdentity();
// Loads Main.qml into `engine` with its content built; its window (not shown yet), or
// nullptr when it did not load.
QQuickWindow *load(QQmlApplicationEngine &engine);
// The program's start: the bare window only, cheap to show at once...
QQuickWindow *loadFrame(QQmlApplicationEngine &engine);
// ...and its content built behind it, after which the navigation starts at the first route.
void buildContentBehind(QQuickWindow *frame);
}  // namespace WindowHost
