// The first-run wrapper: after 3 seconds (scaled by Delay) it replaces itself with
// "/loading" (signed in), "/login" (terms accepted) or "/onboarding"; with "/network" at
// once when the connection is missing, and then the timed routing never happens.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include "pages/common/ScreenContext.h"

class OnBoardingWrapperState : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  static constexpr int kRoutingDelayMs = 3000;

  explicit OnBoardingWrapperState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  Q_INVOKABLE void start();
  // Where the timed routing leads with the preferences as they are now.
  static QString nextRoute();

 private:
  QCoro::Task<> initConnectivity();
  // Replaces this screen once; later decisions are dropped (it may still be drawn while the
  // transition runs).
  void leaveFor(const QString &route);

  ScreenContext context_;
  QTimer routingTimer_;
  bool left_ = false;
};
