/*
 * Holds one process-wide catalogue, English until install replaces it, and one singleton through
 * which QML and C++ both read it.
 */
#include "l10n/L10n.h"

#include "gen_l10n/app_localizations_en.h"
#include "helpers/translate_country.h"

namespace {
std::unique_ptr<AppLocalizations> &installed() {
  static std::unique_ptr<AppLocalizations> catalogue = std::make_unique<AppLocalizationsEn>();
  return catalogue;
}
}  // namespace

L10n *L10n::instance() {
  static L10n *l10n = new L10n;  // one for the whole run
  return l10n;
}

L10n *L10n::create(QQmlEngine *, QJSEngine *) {
  // C++ ownership keeps the QML engine from deleting the singleton it is handed.
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

void L10n::install(std::unique_ptr<AppLocalizations> catalogue) {
  // A null catalogue is ignored, so the installed one is never empty.
  if (!catalogue) return;
  QJSEngine::setObjectOwnership(catalogue.get(), QJSEngine::CppOwnership);
  installed() = std::move(catalogue);
}

const AppLocalizations &L10n::catalogue() { return *installed(); }

QObject *L10n::texts() const { return installed().get(); }

QString L10n::country(const QString &code, const QString &fallbackName) const {
  return translateCountry(catalogue(), code, fallbackName);
}
