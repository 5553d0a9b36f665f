// A stand-in for the program, run with HOME set to a throwaway folder: the first run stores
// a preference and restarts itself; the run after the restart writes "<pid> <locale>" to
// ~/second-run and exits. The restarter's path comes from PELLORA_PROBE_RESTARTER.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include "helpers/pref.h"
#include "restartfromos/restart_from_os.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QDir home = QDir::home();
  QTimer::singleShot(0, [&]() -> QCoro::Task<> {
    co_await Pref::initializeBox();
    const QString marker = home.filePath(QStringLiteral("first-run"));
    if (!QFile::exists(marker)) {
      QFile(marker).open(QIODevice::WriteOnly);
      Pref::locale(QStringLiteral("de"));
      RestartFromOS::setRestarterPath(qEnvironmentVariable("PELLORA_PROBE_RESTARTER"));
      co_await RestartFromOS::restartApp(QStringLiteral("Pellora"));
      co_return;  // ended from outside
    }
    QSaveFile out(home.filePath(QStringLiteral("second-run")));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
              Pref::locale().toUtf8());
    out.commit();
    QCoreApplication::exit(0);
  });
  return app.exec();
}
