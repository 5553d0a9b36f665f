// The no-network screen: "Close" ends the program (exit code 0, after the preferences
// reached the box file); "Retry" restarts it, once the application information is known.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <optional>

#include "pages/common/ScreenContext.h"

class NetworkPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool restartPending READ restartPending NOTIFY restartPendingChanged)

 public:
  explicit NetworkPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  // Reads the application information.
  Q_INVOKABLE void start();
  Q_INVOKABLE void close();
  // Before the application information has arrived, the restart waits for it.
  Q_INVOKABLE void retry();

  bool restartPending() const { return restartPending_; }
  std::optional<PackageInfo> packageInfo() const { return pkgInfo_; }

 signals:
  void restartPendingChanged();

 private:
  QCoro::Task<> package();

  ScreenContext context_;
  std::optional<PackageInfo> pkgInfo_;
  bool restartPending_ = false;
};
