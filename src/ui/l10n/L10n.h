// The text catalogue of the language chosen at start, for views and screen states.
// QML reads texts as `L10n.texts.<entry>` and country names with `L10n.country(code, name)`.
// The catalogue is installed once before the views are built; until then it is English.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "gen_l10n/app_localizations.h"

class L10n : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject *texts READ texts CONSTANT)
  Q_PROPERTY(QString language READ language CONSTANT)

 public:
  static L10n *instance();
  static L10n *create(QQmlEngine *, QJSEngine *);

  // Makes `catalogue` the one every screen reads from now on.
  static void install(std::unique_ptr<AppLocalizations> catalogue);
  static const AppLocalizations &catalogue();

  QObject *texts() const;
  // "de", "en" or "zh".
  QString language() const { return catalogue().localeName(); }
  // The country's name in the interface language; `fallbackName` for a code without a row.
  Q_INVOKABLE QString country(const QString &code, const QString &fallbackName = {}) const;

 private:
  L10n() = default;
};
