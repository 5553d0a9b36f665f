// The client's only door to the account service, the address lookup and the terms host.
// Operations return plain values and keep their results in Pref. Only the four
// time-limited reads throw (TimeOutException); getConfig throws ConfigError for the errors
// it does not turn into "fail"/"cancel" (see helpers/exception.h).
//
// Time limits: initSignIn, initInfo, initServicesInfo and getBalance give each request 7 s
// of real time (setTimeLimit changes it; not scaled by Delay). The other requests have no
// limit of their own beyond a 120 s safety net against a peer that never answers. Every
// pause goes through Delay.
//
// An object may be destroyed while its operations run: they keep what they need alive.
#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "build_settings.h"

class QNetworkAccessManager;

struct ApiEndpoints {
  QString apiBaseUrl = QString::fromUtf8(BuildSettings::kApiBaseUrl);    // ends with "/"
  QString ipLookupUrl = QString::fromUtf8(BuildSettings::kIpLookupUrl);  // public address
  QString termsUrl = QString::fromUtf8(BuildSettings::kTermsUrl);        // Markdown text
  QString extraCaFile = QString::fromUtf8(BuildSettings::kExtraCaFile);  // PEM; "" = none

  // What an ApiServices made without endpoints uses: the build's. Only a test twin of a
  // program replaces them, once at its start.
  static const ApiEndpoints &programDefaults();
  static void setProgramDefaults(const ApiEndpoints &endpoints);
};

class ApiServices {
 public:
  // `nam` null: a network manager shared by the thread.
  explicit ApiServices(ApiEndpoints endpoints = ApiEndpoints::programDefaults(),
                       QNetworkAccessManager *nam = nullptr);
  ~ApiServices();
  const ApiEndpoints &endpoints() const;

  // GET //v1/accounts. The HTTP status; 500 for a failure other than the time limit.
  QCoro::Task<int> initSignIn();
  // The deposit address, read only when "depAdr" is empty. True when one is stored.
  QCoro::Task<bool> initInfo();
  // The node list into "services"; three attempts.
  QCoro::Task<bool> initServicesInfo();
  // The balance into "balance" as coins with three decimals; three attempts. The time
  // limit throws only when `isLoading`.
  QCoro::Task<bool> getBalance(bool isLoading = false);
  // Starts a service on "nodeid" and polls it: the WireGuard configuration, "fail" or
  // "cancel" (when "configFetchInit" was cleared after the service became ready).
  QCoro::Task<QString> getConfig();
  // Stops the service "uuid-config", retrying every 3 s until it answers 200 or 404.
  // Ends false only when an injected network manager was destroyed.
  QCoro::Task<bool> stopService();
  // "localIp" and "localRegion"; three attempts.
  QCoro::Task<bool> fetchIpAddress();
  // "termsData": the document less its title line; three attempts.
  QCoro::Task<bool> fetchTerms();

  void setTimeLimit(std::chrono::milliseconds limit);
  // Tests: runs after getConfig stored a ready service's address, before its last check
  // of "configFetchInit" (the window in which a cancel yields "cancel").
  void setReadyHook(std::function<void()> hook);

  // The fields of the last operations (empty until set).
  QString config() const;
  QString uuid() const;
  QString token() const;

  // Coins from the smallest unit (10^18 per coin), three decimals; empty when `raw` is not
  // a finite number.
  static QString formatBalance(const QString &raw);
  // "country\ncity", or the country alone when city is "Unknown" or empty.
  static QString regionText(const QString &country, const QString &city);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
