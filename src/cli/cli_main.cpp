#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "build_settings.h"
#include "cli/cli_arguments.h"
#include "cli/cli_output.h"
#include "cli/cli_program.h"
#include "remote/exit_code.h"

namespace CliMain {
namespace {
// Standard error carries the one error line of a command; the library's diagnostics would
// break that promise, so only critical ones get through.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "pellora-cli: %s\n", qPrintable(message));
  }
}
}  // namespace

int main(int argc, char *argv[], void (*configure)()) {
  qInstallMessageHandler(quietMessages);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(BuildSettings::kProductName));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::kVersion));
  const auto parsed = CliArguments::parse(QCoreApplication::arguments());
  if (const auto *help = std::get_if<CliArguments::Help>(&parsed)) {
    std::fputs(help->text.toUtf8().constData(), stdout);
    return 0;
  }
  if (const auto *error = std::get_if<CliArguments::Error>(&parsed)) {
    CliOutput::error(error->text);
    return exitValue(ExitCode::BadArguments);
  }
  if (configure) {
    configure();
  }
  CliProgram::handleSignals();
  CliProgram::run(std::get<CliArguments::Run>(parsed)).then([](int code) {
    // exit() only ends a running loop; the run may finish before exec() begins.
    QTimer::singleShot(0, qApp, [code] {
      if (!CliProgram::interruptedBySignal()) {
        QCoreApplication::exit(code);
      }
    });
  });
  return QCoreApplication::exec();
}

}  // namespace CliMain
