// pellora: hands off to a copy that already runs on the same box, opens the box, and only
// then builds the views and shows the window.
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
#include "shell/Navigator.h"
#include "shell/SingleInstance.h"
#include "shell/StartupFailure.h"
#include "shell/WindowHost.h"
#include "shell/WindowSetup.h"
#include "theme/AppTheme.h"
#include "util/delay.h"

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

namespace {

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
    // A copy started at the same moment may hold the box and not be listening yet.
    for (int attempt = 0; attempt < 10; ++attempt) {
      co_await Delay::wait(200ms);
      if (co_await SingleInstance::askRunningCopyToRaise(socket)) co_return 0;
    }
  }
  if (!failure.isEmpty()) {
    co_await StartupFailure::show(failure);
    co_return 1;
  }

  run.server.listen(socket);
  AppLanguage::apply();
  QGuiApplication::setFont(AppTheme::instance()->baseFont());

  run.engine = std::make_unique<QQmlApplicationEngine>();
  QQuickWindow *window = WindowHost::load(*run.engine);
  if (!window) co_return 1;
  // The window's closing ends the program only once the connection flows have shut down.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  Navigator::instance()->start();
  DebugTrace::install(window);
  QObject::connect(&run.server, &InstanceServer::raiseRequested, window,
                   [window] { WindowSetup::bringToFront(window); });
  WindowSetup::prepareAndShow(window);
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
