// The loading screen: reads the node list, the deposit address and the balance, then
// replaces itself with "/home", "/login" (key refused: signed out) or "/network" (no
// connection, or a request failed). A time-out shows the error dialog and stays.
// Work that ends after the screen is gone navigates and shows nothing.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "pages/common/ScreenContext.h"

class LoadPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit LoadPageState(QObject *parent = nullptr);
  // Replaces what the screen reaches; before start().
  void setContext(ScreenContext context) { context_ = std::move(context); }

  // The screen has opened: the requests start on the next turn of the event loop, the
  // connection check at once.
  Q_INVOKABLE void start();

 signals:
  // The start-up requests have ended, whatever their outcome (tests).
  void finished();

 private:
  QCoro::Task<> initConnectivity();
  QCoro::Task<> initializeApp();
  // Replaces this screen; from then on it counts as no longer shown, even while the
  // transition still draws it.
  void leaveFor(const QString &route);
  static bool isShown(const QPointer<LoadPageState> &state) { return state && !state->left_; }

  ScreenContext context_;
  bool left_ = false;
};
