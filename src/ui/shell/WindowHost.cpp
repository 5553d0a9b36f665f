#include "shell/WindowHost.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "build_settings.h"
#include "shell/QmlModule.h"

namespace WindowHost {

void applyIdentity() {
  QGuiApplication::setApplicationName(QString::fromLatin1(BuildSettings::kProductName));
  QGuiApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::kVersion));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  // Everywhere, also in popups that sit in the window's overlay rather than under a page.
  qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
}

QQuickWindow *loadFrame(QQmlApplicationEngine &engine) {
  engine.addImportPath(QString::fromLatin1(QmlModule::kImportPath));
  engine.load(QUrl(QString::fromLatin1(QmlModule::kMainUrl)));
  if (engine.rootObjects().isEmpty()) return nullptr;
  return qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
}

QQuickWindow *load(QQmlApplicationEngine &engine) {
  QQuickWindow *window = loadFrame(engine);
  if (window) window->setProperty("contentWanted", true);  // built at once: not behind a frame
  return window;
}

void buildContentBehind(QQuickWindow *frame) {
  frame->setProperty("contentBehindFrame", true);
  frame->setProperty("contentWanted", true);
}

}  // namespace WindowHost
