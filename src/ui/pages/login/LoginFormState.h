// The API-key form: the key field's rule (exactly 64 characters enable "Sign In"), paste,
// the video guide, and one sign-in attempt at a time. Made afresh with every sheet.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <memory>

#include "pages/common/ScreenContext.h"

class LoginFormState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
  Q_PROPERTY(bool signInDisabled READ signInDisabled NOTIFY keyChanged)
  Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)

 public:
  static constexpr int kKeyLength = 64;

  explicit LoginFormState(QObject *parent = nullptr);
  ~LoginFormState() override;
  void setContext(ScreenContext context);

  QString key() const { return key_; }
  void setKey(const QString &key);
  bool signInDisabled() const { return key_.size() != kKeyLength; }
  bool signingIn() const { return signingIn_; }

  // Replaces the whole field with the clipboard's text, when it holds any.
  Q_INVOKABLE void paste();
  Q_INVOKABLE void openVideoGuide();
  // Does nothing while disabled or while an attempt runs.
  Q_INVOKABLE void signIn();

 signals:
  void keyChanged();
  void signingInChanged();
  // An attempt has ended (tests).
  void attemptEnded();

 private:
  QCoro::Task<> attempt();
  void setSigningIn(bool busy);

  ScreenContext context_;
  std::unique_ptr<ApiServices> api_;
  QString key_;
  bool signingIn_ = false;
};
