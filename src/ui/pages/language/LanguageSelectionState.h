// The language picker: ticks one of the offered languages; applying stores "locale" and
// restarts the program in it. A press before the application information is there waits
// for it rather than being lost.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <optional>

#include "pages/common/ScreenContext.h"
#include "platform/package_info.h"

class LanguageSelectionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString selectedLanguage READ selectedLanguage NOTIFY selectedLanguageChanged)
  Q_PROPERTY(bool applyEnabled READ applyEnabled NOTIFY selectedLanguageChanged)
  Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
  // Maps with "tag", "name", "code" and "flag", in the order shown.
  Q_PROPERTY(QVariantList languages READ languages CONSTANT)

 public:
  explicit LanguageSelectionState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  QString selectedLanguage() const { return selectedLanguage_; }
  bool applyEnabled() const;
  bool applying() const { return applying_; }
  QVariantList languages() const;

  // Reads the application information; called once when the picker is shown.
  Q_INVOKABLE void start();
  Q_INVOKABLE void select(const QString &code);
  Q_INVOKABLE void apply();

 signals:
  void selectedLanguageChanged();
  void applyingChanged();

 private:
  QCoro::Task<> package();
  void restartIfReady();

  ScreenContext context_;
  QString selectedLanguage_;
  std::optional<PackageInfo> pkgInfo_;
  bool applying_ = false;
  bool restarted_ = false;
};
