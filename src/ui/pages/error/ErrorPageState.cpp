/*
 * Keeps a dialog's kind and message, derives its line from the installed catalogue, and chooses
 * between closing the dialog and ending the program.
 */
#include "pages/error/ErrorPageState.h"

#include "l10n/L10n.h"

// Copies the views' context at construction; setContext replaces it afterwards.
ErrorPageState::ErrorPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void ErrorPageState::setType(const QString &type) {
  // Equal values return early, so changed fires only on a real change.
  if (type_ == type) return;
  type_ = type;
  emit changed();
}

void ErrorPageState::setMessage(const QString &message) {
  if (message_ == message) return;
  message_ = message;
  emit changed();
}

QString ErrorPageState::line() const { return lineFor(L10n::catalogue(), type_, message_); }

QString ErrorPageState::lineFor(const AppLocalizations &texts, const QString &type,
                                const QString &message) {
  if (type == u"server") return texts.errorServer();
  if (type == u"balance" || type == u"balance_not_enough") return texts.lowBalance();
  if (type == u"network") return texts.errorNetwork();
  if (type == u"other") return message;
  return {};
}

void ErrorPageState::close() {
  if (type_ == u"other") {
    context_.exitApp(0);
  } else {
    context_.closeDialog();
  }
}
