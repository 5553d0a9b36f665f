// An empty 480 × 720 Qt Quick window that reports its first frame like Pellora does
// (PELLORA_TRACE_STARTUP=1: "first-frame-epoch-ms: <ms>" on stderr).
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

// rootObjects().value(0) gives null when the inline QML fails to load, so the cast fails and the
// program ends with 1 instead of running without a window.
int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\nWindow { width: 480; height: 720; visible: true; color: \"black\" }");
  auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
  if (!window) return 1;
  if (qEnvironmentVariableIntValue("PELLORA_TRACE_STARTUP") == 1) {
    // The direct connection runs the lambda on whichever thread emits frameSwapped, and the
    // single-shot flag disconnects it after the first swap, so exactly one line is printed per
    // start.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
          std::fprintf(stderr, "first-frame-epoch-ms: %lld\n",
                       static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
          std::fflush(stderr);
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
  }
  return QGuiApplication::exec();
}
