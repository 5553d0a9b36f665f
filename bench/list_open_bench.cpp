// Opening the country list with 10,000 nodes in 250 countries, in the real window host:
// from the request to the first frame (the header alone) and to the first frame that shows
// rows. Prints one line per run and the medians; not a timed test.
//   build/bench/list_open_bench [runs]      (QT_QPA_PLATFORM=offscreen, or under Xvfb)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "helpers/pref.h"
#include "node_list_fixture.h"
#include "shell/Navigator.h"
#include "shell/WindowHost.h"
#include "theme/AppTheme.h"

// Imports the statically linked QML plugin so that WindowHost::load can resolve its types.
Q_IMPORT_QML_PLUGIN(PelloraPlugin)

namespace {

// Depth-first search by objectName in child order; returns the first match, or null for a null
// root.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findItem(child, name)) return found;
  return nullptr;
}

// Turns the event loop until `done` holds, at most `ms`.
template <typename F>
bool spinUntil(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Takes the upper middle for an even count, so {1, 2, 3, 4} gives 3; an empty list gives 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  // A non-numeric argument makes atoi give 0, which the clamp raises to 1 run.
  const int runs = argc > 1 ? std::clamp(atoi(argv[1]), 1, 50) : 7;
  QTemporaryDir home;
  QCoro::waitFor(Pref::initializeBoxIn(home.path()));
  Pref::services(QString::fromUtf8(benchNodeList(10000, 250)));

  WindowHost::applyIdentity();
  QGuiApplication::setFont(AppTheme::instance()->baseFont());
  QQmlApplicationEngine engine;
  QQuickWindow *window = WindowHost::load(engine);
  if (!window) return 1;
  window->show();
  Navigator *nav = Navigator::instance();
  nav->start(QStringLiteral("/network"));

  // frames counts every swap. Waiting for more than three lets the start page settle before the
  // first timing begins.
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
  spinUntil([&] { return frames > 3; }, 5000);

  std::vector<double> header, rows;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    // before is taken ahead of showDialog, so only a frame swapped after the request counts as the
    // header frame.
    const int before = frames;
    t.start();
    nav->showDialog(QStringLiteral("ListPage"), {},
                    {{QStringLiteral("heightShare"), 0.8}, {QStringLiteral("radius"), 20}});
    if (!spinUntil(
            [&] { return frames > before && findItem(window->contentItem(), "countryList"); },
            10000))
      return 2;
    const double headerMs = double(t.nsecsElapsed()) / 1e6;
    QQuickItem *list = findItem(window->contentItem(), "countryList");
    // Once the model holds all 250 countries, the next swapped frame is the first that can show
    // rows.
    if (!spinUntil([&] { return list->property("count").toInt() == 250; }, 10000)) return 3;
    const int loaded = frames;
    if (!spinUntil([&] { return frames > loaded; }, 10000)) return 4;
    const double rowsMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("run %d: first frame %.1f ms, first frame with rows %.1f ms\n", i + 1, headerMs,
                rowsMs);
    header.push_back(headerMs);
    rows.push_back(rowsMs);
    // Popping the dialog, waiting for the overlays to clear and then idling 300 ms makes each run
    // start from the same page; exit codes 2 to 4 name the wait that timed out.
    nav->pop();
    spinUntil([&] { return nav->overlayCount() == 0; }, 5000);
    spinUntil([] { return false; }, 300);
  }
  std::printf("median of %d: first frame %.1f ms, first frame with rows %.1f ms\n", runs,
              median(header), median(rows));
  return 0;
}
