// The login screen: opens the portal's settings page, and the sheet with the API-key form.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "pages/common/ScreenContext.h"

class LoginPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit LoginPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  Q_INVOKABLE void openPortal();
  Q_INVOKABLE void openForm();

 private:
  ScreenContext context_;
};
