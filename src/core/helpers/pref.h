// Typed preferences over the one box "data". Reads answer from memory at once;
// writes change memory at once and reach the file in order, never waited for.
// The API key lives in the system credential store, not in the box.
#pragma once

#include <QCoroTask>
#include <QString>

class Box;

class Pref {
 public:
  // Opens the box "data" in the user's documents folder. Throws on failure.
  static QCoro::Task<> initializeBox();
  // Same, in `folder` (tests, tools).
  static QCoro::Task<> initializeBoxIn(const QString &folder);
  // Opens the box without asking the credential store: for a reader that sends no account
  // request (a quick status). The key then counts as unknown, so none is ever sent.
  static QCoro::Task<> initializeBoxWithoutKey();
  static bool isInitialized();
  // Completes when every write made so far has reached the box file.
  static QCoro::Task<> flush();
  // Signs out: resets the account keys, keeps settings and terms.
  static QCoro::Task<> clear();

  static bool isLoggedIn();
  static void isLoggedIn(bool v);
  static QString token();
  static void token(const QString &v);
  static QString depAdr();
  static void depAdr(const QString &v);
  static QString balance();
  static void balance(const QString &v);
  static QString services();
  static void services(const QString &v);
  static QString country();
  static void country(const QString &v);
  static QString countryiso();
  static void countryiso(const QString &v);
  static QString nodeid();
  static void nodeid(const QString &v);
  static QString nodeidprice();
  static void nodeidprice(const QString &v);
  // The key "auto" (a C++ keyword, hence the name).
  static bool autoSelect();
  static void autoSelect(bool v);
  static bool isChooseSelected();
  static void isChooseSelected(bool v);
  static bool showNodes();
  static void showNodes(bool v);
  static bool isConnected();
  static void isConnected(bool v);
  static bool configFetchInit();
  static void configFetchInit(bool v);
  // The key "uuid-config".
  static QString uuid();
  static void uuid(const QString &v);
  static QString localIp();
  static void localIp(const QString &v);
  static QString localRegion();
  static void localRegion(const QString &v);
  static QString serverIp();
  static void serverIp(const QString &v);
  static QString serverRegion();
  static void serverRegion(const QString &v);
  static bool agreeTerms();
  static void agreeTerms(bool v);
  static QString termsData();
  static void termsData(const QString &v);
  static QString locale();
  static void locale(const QString &v);
  static QString currentLocale();
  static void currentLocale(const QString &v);
  static QString currentDNS();
  static void currentDNS(const QString &v);
  static bool notifications();
  static void notifications(bool v);
  // Leak protection: nothing leaves outside the tunnel (on by default), the local network
  // excepted when allowed. Kept across sign-outs: they belong to the machine.
  static bool blockOutsideVpn();
  static void blockOutsideVpn(bool v);
  static bool allowLocalNetwork();
  static void allowLocalNetwork(bool v);

  // The credential-store entry of the API key: service name (default "Pellora") and key.
  // Tests give each run a service of its own; set it before initializeBox.
  static void setCredentialService(const QString &service);
  static QString credentialService();
  static QString credentialKey();
  // Whether the credential store answered while initializeBox ran (and has not failed since).
  static bool credentialStoreAvailable();
  // True when the store did not answer the read of the API key, so the key of a signed-in
  // user is unknown (not empty) until a key is written. No account request goes out then.
  static bool apiKeyUnreadable();
  // The open box "data", or nullptr before initializeBox (tests, tools).
  static Box *box();
  // Tests only: waits for pending writes, closes the box and forgets the cached API key, so
  // that initializeBoxIn can run again.
  static QCoro::Task<> resetForTesting();
};
