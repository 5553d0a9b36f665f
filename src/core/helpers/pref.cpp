// Temporary in-memory backing until the box file lands.
#include "helpers/pref.h"

#include <QHash>
#include <QVariant>

namespace {
QHash<QString, QVariant> &store() {
  static QHash<QString, QVariant> s;
  return s;
}
bool g_initialized = false;
QString text(const char *key, const char *def) {
  auto it = store().constFind(QString::fromLatin1(key));
  return it == store().cend() ? QString::fromLatin1(def) : it->toString();
}
bool truth(const char *key, bool def) {
  auto it = store().constFind(QString::fromLatin1(key));
  return it == store().cend() ? def : it->toBool();
}
void put(const char *key, const QVariant &v) { store().insert(QString::fromLatin1(key), v); }
}  // namespace

QCoro::Task<> Pref::initializeBox() { return initializeBoxIn({}); }
QCoro::Task<> Pref::initializeBoxIn(const QString &) {
  g_initialized = true;
  co_return;
}
bool Pref::isInitialized() { return g_initialized; }
QCoro::Task<> Pref::flush() { co_return; }
QCoro::Task<> Pref::clear() {
  isLoggedIn(false);
  country({});
  countryiso({});
  nodeid({});
  nodeidprice({});
  currentDNS(QStringLiteral("Google"));
  localRegion({});
  serverRegion({});
  localIp({});
  token({});
  depAdr({});
  balance({});
  uuid({});
  isChooseSelected(false);
  isConnected(false);
  showNodes(false);
  notifications(false);
  co_return;
}

#define PELLORA_TEXT(name, key, def)                        \
  QString Pref::name() { return text(key, def); }           \
  void Pref::name(const QString &v) { put(key, v); }
#define PELLORA_TRUTH(name, key, def)                       \
  bool Pref::name() { return truth(key, def); }             \
  void Pref::name(bool v) { put(key, v); }

PELLORA_TRUTH(isLoggedIn, "isLoggedIn", false)
PELLORA_TEXT(token, "token", "")
PELLORA_TEXT(depAdr, "depAdr", "")
PELLORA_TEXT(balance, "balance", "")
PELLORA_TEXT(services, "services", "")
PELLORA_TEXT(country, "country", "")
PELLORA_TEXT(countryiso, "countryiso", "")
PELLORA_TEXT(nodeid, "nodeid", "")
PELLORA_TEXT(nodeidprice, "nodeidprice", "0")
PELLORA_TRUTH(autoSelect, "auto", false)
PELLORA_TRUTH(isChooseSelected, "isChooseSelected", true)
PELLORA_TRUTH(showNodes, "showNodes", false)
PELLORA_TRUTH(isConnected, "isConnected", false)
PELLORA_TRUTH(configFetchInit, "configFetchInit", true)
PELLORA_TEXT(uuid, "uuid-config", "")
PELLORA_TEXT(localIp, "localIp", "")
PELLORA_TEXT(localRegion, "localRegion", "")
PELLORA_TEXT(serverIp, "serverIp", "")
PELLORA_TEXT(serverRegion, "serverRegion", "")
PELLORA_TRUTH(agreeTerms, "agreeTerms", false)
PELLORA_TEXT(termsData, "termsData", "")
PELLORA_TEXT(locale, "locale", "")
PELLORA_TEXT(currentLocale, "currentLocale", "en")
PELLORA_TEXT(currentDNS, "currentDNS", "Google")
PELLORA_TRUTH(notifications, "notifications", false)
