#include "shell/DebugTrace.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDateTime>
#include <QQuickWindow>
#include <cstdio>

#include "shell/Navigator.h"

namespace DebugTrace {
namespace {
void print(const char *what, const QString &name) {
  std::fprintf(stderr, "%s: %s\n", what, qPrintable(name));
  std::fflush(stderr);
}

// Every X client message as it arrives, before Qt handles it: a window manager's close
// request is one.
class CloseRequestTrace : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    constexpr quint8 kClientMessage = 33;  // X11's event code; its first byte, sent bit aside
    if ((*static_cast<const quint8 *>(message) & 0x7f) == kClientMessage)
      print("x-client-message", {});
    return false;
  }
};

// The close event as the window gets it.
class CloseEventTrace : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Close) print("close-event", {});
    return false;
  }
};
}  // namespace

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
    QCoreApplication::instance()->installNativeEventFilter(new CloseRequestTrace);  // for the run
    window->installEventFilter(new CloseEventTrace(window));
    print("route", nav->currentRoute());
    QObject::connect(nav, &Navigator::currentRouteChanged, window,
                     [nav] { print("route", nav->currentRoute()); });
    QObject::connect(nav, &Navigator::overlayRequested, window,
                     [](int, Navigator::Overlay type, QQmlComponent *, const QString &screen) {
                       print(type == Navigator::Sheet ? "sheet" : "dialog", screen);
                     });
  }
}

}  // namespace DebugTrace
