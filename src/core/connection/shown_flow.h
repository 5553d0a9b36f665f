// The connection flow of the home screen on show, for front ends outside the window (the
// tray, a command handed to the window): they press the same flow, so the same checks run and
// the screen shows the same messages. None while no home screen is shown.
#pragma once

#include <QObject>
#include <QPointer>

#include "connection_flow.h"

class ShownFlow : public QObject {
  Q_OBJECT
 public:
  static ShownFlow *instance();
  // The newest shown flow wins; a destroyed one leaves none.
  void set(ConnectionFlow *flow);
  ConnectionFlow *flow() const { return flow_; }

 signals:
  // Another flow (or none) is shown.
  void changed();

 private:
  ShownFlow() = default;
  QPointer<ConnectionFlow> flow_;
};
