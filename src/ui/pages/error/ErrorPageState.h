// The error dialog: the line shown for a kind of error, and what its close button does.
// Kinds are exact texts: "server", "balance", "network", "balance_not_enough" and "other"
// (shows `message` unchanged); any other kind shows no line. Closing "other" ends the
// program with exit code 0; closing any other kind only closes the dialog.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "pages/common/ScreenContext.h"

class AppLocalizations;

class ErrorPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString type READ type WRITE setType NOTIFY changed)
  Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
  Q_PROPERTY(QString line READ line NOTIFY changed)

 public:
  explicit ErrorPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  QString type() const { return type_; }
  void setType(const QString &type);
  QString message() const { return message_; }
  void setMessage(const QString &message);
  // In the language of the installed catalogue.
  QString line() const;

  Q_INVOKABLE void close();

  static QString lineFor(const AppLocalizations &texts, const QString &type,
                         const QString &message);

 signals:
  void changed();

 private:
  ScreenContext context_;
  QString type_;
  QString message_;
};
