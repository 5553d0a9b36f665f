// The yardstick of pellora-cli's start-up: a Qt Core program that starts its event loop and
// ends at once.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QCoreApplication::exec();
}
