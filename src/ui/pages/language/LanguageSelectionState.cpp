/*
 * Keeps the ticked language and restarts the app once two things are true: apply() has stored the
 * language, and start() has fetched the package info. The two may arrive in either order, so
 * restartIfReady() runs after each and acts only once.
 */
#include "pages/language/LanguageSelectionState.h"

#include <QPointer>

#include "helpers/available_locale.h"
#include "helpers/pref.h"

LanguageSelectionState::LanguageSelectionState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {
  const QString stored = Pref::locale();
  // With no stored locale, for example stored "" and current "en", the ticked "en" differs from
  // "", so Apply is enabled straight away.
  selectedLanguage_ = stored.isEmpty() ? Pref::currentLocale() : stored;
}

bool LanguageSelectionState::applyEnabled() const {
  return !applying_ && selectedLanguage_ != Pref::locale();
}

QVariantList LanguageSelectionState::languages() const { return availableLocaleForViews(); }

void LanguageSelectionState::start() { package(); }

QCoro::Task<> LanguageSelectionState::package() {
  QPointer<LanguageSelectionState> self(this);
  // The coroutine works on this copy, which stays valid even if the screen goes away during the
  // wait.
  const ScreenContext context = context_;
  PackageInfo info = co_await context.packageInfo();
  if (!self) co_return;
  self->pkgInfo_ = std::move(info);
  self->restartIfReady();
}

void LanguageSelectionState::select(const QString &code) {
  if (applying_ || code == selectedLanguage_) return;
  selectedLanguage_ = code;
  emit selectedLanguageChanged();
}

void LanguageSelectionState::apply() {
  if (!applyEnabled()) return;
  Pref::locale(selectedLanguage_);
  applying_ = true;
  emit applyingChanged();
  emit selectedLanguageChanged();
  restartIfReady();
}

void LanguageSelectionState::restartIfReady() {
  // restarted_ stops the second of the two callers from restarting again.
  if (!applying_ || restarted_ || !pkgInfo_) return;
  restarted_ = true;
  context_.restartApp(pkgInfo_->appName);
}
