// The window's close button asks here whether the window may close. A screen may install the
// answer for as long as it lives (the home screen guards a connected tunnel). Once a close is
// allowed the window hides at once and the program ends after the connection flows have shut
// down (bounded), so that no paid service started by this run is left running.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

class QQmlEngine;
class QJSEngine;

class CloseGuard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static constexpr std::chrono::seconds kShutdownLimit{8};

  static CloseGuard *instance();
  static CloseGuard *create(QQmlEngine *, QJSEngine *);

  // `owner` answers while it lives; a newer handler replaces an older one.
  void setHandler(QObject *owner, std::function<bool()> mayClose);

  // The window asks: true lets it close.
  Q_INVOKABLE bool mayClose();
  // The window has been allowed to close: hide it, shut the flows down, then quit.
  Q_INVOKABLE void windowClosing(QObject *window);

 signals:
  // A screen decided (after its dialog) that the window should close after all.
  void closeRequested();

 private:
  CloseGuard() = default;
  QPointer<QObject> owner_;
  std::function<bool()> mayClose_;
  bool closing_ = false;
};
