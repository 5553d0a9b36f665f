// The onboarding screen: opens the language sheet and leads on to the terms.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "pages/common/ScreenContext.h"

class OnBoardingPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  static constexpr qreal kLanguageSheetHeight = 0.4;

  explicit OnBoardingPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  Q_INVOKABLE void openLanguageSheet();
  Q_INVOKABLE void continueToTerms();

 private:
  ScreenContext context_;
};
