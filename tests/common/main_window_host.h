// Loads the program's real window host (Main.qml) into `engine` and shows it, as main does;
// the window, or nullptr when it did not load.
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "shell/QmlModule.h"

inline QQuickWindow *showMainWindowHost(QQmlApplicationEngine &engine) {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  engine.addImportPath(QString::fromLatin1(QmlModule::kImportPath));
  engine.load(QUrl(QString::fromLatin1(QmlModule::kMainUrl)));
  if (engine.rootObjects().isEmpty()) return nullptr;
  auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
  if (window) window->show();
  return window;
}
