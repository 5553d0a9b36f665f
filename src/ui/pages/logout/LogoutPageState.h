// The logout confirmation: "No, Cancel" closes it; "Yes, Logout" takes the tunnel down, stops
// the paid service, clears the account and shows the login screen alone.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <chrono>

#include "pages/common/ScreenContext.h"

class TunnelPluginInterface;

class LogoutPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)

 public:
  static constexpr std::chrono::seconds kStopLimit{8};

  explicit LogoutPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }
  // Tests: the tunnel plug-in to take down (default: the program's).
  void setPlugin(TunnelPluginInterface *plugin) { plugin_ = plugin; }

  bool signingOut() const { return signingOut_; }
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void signOut();

 signals:
  void signingOutChanged();

 private:
  QCoro::Task<> run();

  ScreenContext context_;
  TunnelPluginInterface *plugin_ = nullptr;
  bool signingOut_ = false;
};
