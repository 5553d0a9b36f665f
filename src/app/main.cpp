// pellora: hands off to a copy that already runs on the same box; else shows the bare window
// at once, then opens the box and builds the views behind its first frame.
#include <QCoroSignal>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "box_store/box_error.h"
#include "helpers/pref.h"
#include "l10n/AppLanguage.h"
#include "shell/DebugTrace.h"
#include "shell/DesktopIntegration.h"
#include "shell/SingleInstance.h"
#include "shell/StartupFailure.h"
#include "shell/WindowHost.h"
#include "shell/WindowSetup.h"
#include "theme/AppTheme.h"
#include "util/delay.h"

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

namespace {

// Long enough for a slow software renderer; a window that is never exposed must not hold
// the start up.
constexpr std::chrono::milliseconds kFirstFrameWait{1500};

// Completes once `window` has shown its first frame, or after kFirstFrameWait.
QCoro::Task<> firstFrame(QQuickWindow *window) {
  QTimer gate;
  gate.setSingleShot(true);
  // frameSwapped comes from the render thread, once per frame: only the first one counts,
  // and it reaches the gate on this thread.
  QObject::connect(
      window, &QQuickWindow::frameSwapped, &gate, [&gate] { gate.start(0); },
      Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
  gate.start(kFirstFrameWait);
  co_await qCoro(&gate, &QTimer::timeout);
}

struct Running {
  InstanceServer server;
  std::unique_ptr<QQmlApplicationEngine> engine;
};

// Answers an exit code when the program must end, nothing when it runs on.
QCoro::Task<std::optional<int>> startUp(Running &run) {
  using namespace std::chrono_literals;
  const QString socket = SingleInstance::serverName(
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  if (co_await SingleInstance::askRunningCopyToRaise(socket)) co_return 0;

  // The window first: nothing that waits on another process (the credential store, the
  // session bus) stands before its first frame. Its content loads once the box is open.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  run.engine = std::make_unique<QQmlApplicationEngine>();
  QQuickWindow *window = WindowHost::loadFrame(*run.engine);
  if (!window) co_return 1;
  DebugTrace::install(window);
  WindowSetup::prepareAndShow(window);
  co_await firstFrame(window);

  QString failure;
  bool locked = false;
  try {
    co_await Pref::initializeBox();
  } catch (const BoxLockedError &e) {
    failure = e.message();
    locked = true;
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  if (locked) {
    window->hide();
    // A copy started at the same moment may hold the box and not be listening yet.
    for (int attempt = 0; attempt < 10; ++attempt) {
      co_await Delay::wait(200ms);
      if (co_await SingleInstance::askRunningCopyToRaise(socket)) co_return 0;
    }
  }
  if (!failure.isEmpty()) {
    window->hide();
    co_await StartupFailure::show(failure);
    co_return 1;
  }

  run.server.listen(socket);
  QObject::connect(&run.server, &InstanceServer::raiseRequested, window,
                   [window] { WindowSetup::bringToFront(window); });
  AppLanguage::apply();
  QGuiApplication::setFont(AppTheme::instance()->baseFont());
  WindowHost::buildContentBehind(window);
  DesktopIntegration::install(*run.engine, window);
  co_return std::nullopt;
}

}  // namespace

int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  WindowHost::applyIdentity();

  Running run;
  startUp(run).then([](std::optional<int> exitCode) {
    // exit() only ends a running loop; the start-up may finish before exec() begins.
    if (exitCode) QTimer::singleShot(0, qApp, [code = *exitCode] { QCoreApplication::exit(code); });
  });
  return QGuiApplication::exec();
}
