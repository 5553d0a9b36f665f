#include "shell/DebugTrace.h"

#include <QDateTime>
#include <QQuickWindow>
#include <cstdio>

#include "shell/Navigator.h"

namespace DebugTrace {

void install(QQuickWindow *window) {
  if (qEnvironmentVariableIntValue("PELLORA_TRACE_STARTUP") == 1) {
    // frameSwapped fires for every frame, from the render thread; only the first counts.
    const auto printAtNextFrame = [window](const char *what) {
      QObject::connect(
          window, &QQuickWindow::frameSwapped, window,
          [what] {
            std::fprintf(stderr, "%s: %lld\n", what,
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stderr);
          },
          Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    };
    printAtNextFrame("first-frame-epoch-ms");
    // The first screen is the first frame after the first route has come on screen.
    QObject::connect(
        Navigator::instance(), &Navigator::currentRouteChanged, window,
        [printAtNextFrame] { printAtNextFrame("first-screen-epoch-ms"); },
        Qt::SingleShotConnection);
  }
  if (qEnvironmentVariableIntValue("PELLORA_TRACE_ROUTES") == 1) {
    Navigator *nav = Navigator::instance();
    auto print = [](const char *what, const QString &name) {
      std::fprintf(stderr, "%s: %s\n", what, qPrintable(name));
      std::fflush(stderr);
    };
    print("route", nav->currentRoute());
    QObject::connect(nav, &Navigator::currentRouteChanged, window,
                     [nav, print] { print("route", nav->currentRoute()); });
    QObject::connect(nav, &Navigator::overlayRequested, window,
                     [print](int, Navigator::Overlay type, QQmlComponent *, const QString &screen) {
                       print(type == Navigator::Sheet ? "sheet" : "dialog", screen);
                     });
  }
}

}  // namespace DebugTrace
