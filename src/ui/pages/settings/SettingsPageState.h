// The settings screen: the language sheet, the terms page over it, the community links
// (with a toast when the browser cannot be opened), the logout confirmation, and closing.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "pages/common/ScreenContext.h"

class SettingsPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit SettingsPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  // Share of the window's height the language sheet takes for `languages` entries.
  static qreal languageSheetHeight(int languages);

  Q_INVOKABLE void openLanguageSheet();
  Q_INVOKABLE void openTerms();
  Q_INVOKABLE void openDiscord();
  Q_INVOKABLE void openTelegram();
  Q_INVOKABLE void openLogout();
  Q_INVOKABLE void close();

 private:
  void openLink(const char *url);

  ScreenContext context_;
};
