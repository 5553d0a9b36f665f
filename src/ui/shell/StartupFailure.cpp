/*
 * Shows a startup error message in a window made by a short-lived QML engine of its own. The task
 * completes only once that window is hidden, and it restores the application's quit-on-last-window
 * setting as it found it.
 */
#include "shell/StartupFailure.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "shell/QmlModule.h"

namespace StartupFailure {

QCoro::Task<> show(QString reason) {
  // The caller decides the exit code once the window is gone, not the last-window rule.
  const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QQmlApplicationEngine engine;
  engine.addImportPath(QString::fromLatin1(QmlModule::kImportPath));
  engine.setInitialProperties({{QStringLiteral("message"), reason}});
  engine.load(QUrl(QString::fromLatin1(QmlModule::kStartupErrorUrl)));
  // When StartupError.qml does not load, or its root is not a window, nothing is shown and the
  // task completes at once.
  auto *window = engine.rootObjects().isEmpty()
                     ? nullptr
                     : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
  if (window) {
    window->show();
    window->requestActivate();
    co_await qCoro(window, &QWindow::visibleChanged);
  }
  QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
}

}  // namespace StartupFailure
