// What the start-up screens' states reach, recorded: routes, dialogs, exits and restarts.
// A replaced screen is disposed after the transition time, as the real page host does.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "pages/common/ScreenContext.h"
#include "platform/connectivity.h"
#include "util/delay.h"

// Answers a fixed set of kinds after a turn of the event loop (or at once, as the Linux
// monitor does), or that it cannot tell.
class FakeConnectivity : public ConnectivityMonitor {
 public:
  ConnectivitySet kinds{ConnectivityKind::Ethernet};
  bool unavailable = false;
  bool answerAtOnce = false;

  QCoro::Task<ConnectivitySet> checkConnectivity() override {
    using namespace std::chrono_literals;
    if (!answerAtOnce) co_await Delay::wait(0ms);
    if (unavailable) throw ConnectivityUnavailable("no monitor here");
    co_return kinds;
  }
};

struct DialogShown {
  QString screen;
  QVariantMap properties;
  QVariantMap options;
};

struct ScreenRecorder {
  static constexpr int kTransitionMs = 300;

  QStringList routes;
  QList<DialogShown> dialogs;
  int dialogsClosed = 0;
  QList<int> exits;
  QStringList restarts;
  FakeConnectivity connectivity;

  // The program's own parts, except navigation, connectivity, exit and restart, which
  // are recorded. `screen` is disposed a transition after it replaced its route.
  ScreenContext context(QObject *screen) {
    ScreenContext c = ScreenContext::program();
    QPointer<QObject> shown(screen);
    c.replaceRoute = [this, shown](const QString &route) {
      routes << route;
      if (shown) QTimer::singleShot(kTransitionMs, shown.data(), &QObject::deleteLater);
    };
    c.showDialog = [this](const QString &s, const QVariantMap &p, const QVariantMap &o) {
      dialogs.append({s, p, o});
    };
    c.closeDialog = [this] { ++dialogsClosed; };
    c.connectivity = [this] { return &connectivity; };
    c.exitApp = [this](int code) { exits << code; };
    c.restartApp = [this](const QString &name) { restarts << name; };
    return c;
  }
};
