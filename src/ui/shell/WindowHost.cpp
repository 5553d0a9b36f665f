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
}

QQuickWindow *load(QQmlApplicationEngine &engine) {
  engine.addImportPath(QString::fromLatin1(QmlModule::kImportPath));
  engine.load(QUrl(QString::fromLatin1(QmlModule::kMainUrl)));
  if (engine.rootObjects().isEmpty()) return nullptr;
  return qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
}

}  // namespace WindowHost
