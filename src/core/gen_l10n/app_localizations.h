// The text catalogue: one accessor per user-visible text, one subclass per language.
// Every text is also a constant property, so views bind to it by name.
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class AppLocalizations : public QObject {
  Q_OBJECT
  // Start-up and no-network screens
  Q_PROPERTY(QString loading READ loading CONSTANT)
  Q_PROPERTY(QString signedOut READ signedOut CONSTANT)
  Q_PROPERTY(QString checkYourNetwork READ checkYourNetwork CONSTANT)
  Q_PROPERTY(QString close READ close CONSTANT)
  Q_PROPERTY(QString retry READ retry CONSTANT)
  Q_PROPERTY(QString keyStoreUnreadable READ keyStoreUnreadable CONSTANT)
  // Home screen
  Q_PROPERTY(QString selectCountry READ selectCountry CONSTANT)
  Q_PROPERTY(QString node READ node CONSTANT)
  Q_PROPERTY(QString costPerGb READ costPerGb CONSTANT)
  Q_PROPERTY(QString selectCountryFirst READ selectCountryFirst CONSTANT)
  Q_PROPERTY(QString disconnectWarning READ disconnectWarning CONSTANT)
  Q_PROPERTY(QString appCloseYES READ appCloseYES CONSTANT)
  Q_PROPERTY(QString appCloseNO READ appCloseNO CONSTANT)
  Q_PROPERTY(QString disconnectAction READ disconnectAction CONSTANT)
  Q_PROPERTY(QString cancelAction READ cancelAction CONSTANT)
  // Country and node lists
  Q_PROPERTY(QString advancedMode READ advancedMode CONSTANT)
  Q_PROPERTY(QString specificServer READ specificServer CONSTANT)
  Q_PROPERTY(QString randLowPriceServer READ randLowPriceServer CONSTANT)
  Q_PROPERTY(QString autoConnect READ autoConnect CONSTANT)
  Q_PROPERTY(QString randomCountry READ randomCountry CONSTANT)
  Q_PROPERTY(QString connect READ connect CONSTANT)
  Q_PROPERTY(QString choose READ choose CONSTANT)
  Q_PROPERTY(QString cost READ cost CONSTANT)
  Q_PROPERTY(QString price READ price CONSTANT)
  Q_PROPERTY(QString searchCountry READ searchCountry CONSTANT)
  Q_PROPERTY(QString noCountryFound READ noCountryFound CONSTANT)
  // Error dialog
  Q_PROPERTY(QString errorServer READ errorServer CONSTANT)
  Q_PROPERTY(QString lowBalance READ lowBalance CONSTANT)
  Q_PROPERTY(QString errorNetwork READ errorNetwork CONSTANT)
  // Login screen and API-key form
  Q_PROPERTY(QString grabKeyHeading READ grabKeyHeading CONSTANT)
  Q_PROPERTY(QString openPortal READ openPortal CONSTANT)
  Q_PROPERTY(QString instructions READ instructions CONSTANT)
  Q_PROPERTY(QString openCorvanePortal READ openCorvanePortal CONSTANT)
  Q_PROPERTY(QString signInWithGoogle READ signInWithGoogle CONSTANT)
  Q_PROPERTY(QString copyApiKey READ copyApiKey CONSTANT)
  Q_PROPERTY(QString authenticate READ authenticate CONSTANT)
  Q_PROPERTY(QString paste READ paste CONSTANT)
  Q_PROPERTY(QString videoGuide READ videoGuide CONSTANT)
  Q_PROPERTY(QString enterApiKey READ enterApiKey CONSTANT)
  Q_PROPERTY(QString signIn READ signIn CONSTANT)
  Q_PROPERTY(QString pleaseWait READ pleaseWait CONSTANT)
  Q_PROPERTY(QString loginFailed READ loginFailed CONSTANT)
  Q_PROPERTY(QString unableToOpenLink READ unableToOpenLink CONSTANT)
  // Onboarding screen
  Q_PROPERTY(QString noHiddenLogs READ noHiddenLogs CONSTANT)
  Q_PROPERTY(QString affordable READ affordable CONSTANT)
  Q_PROPERTY(QString decentralized READ decentralized CONSTANT)
  Q_PROPERTY(QString runsOnKoru READ runsOnKoru CONSTANT)
  Q_PROPERTY(QString koruRequired READ koruRequired CONSTANT)
  Q_PROPERTY(QString continueButton READ continueButton CONSTANT)
  // Terms of service
  Q_PROPERTY(QString termsOfService READ termsOfService CONSTANT)
  Q_PROPERTY(QString slowLoading READ slowLoading CONSTANT)
  // Settings
  Q_PROPERTY(QString settings READ settings CONSTANT)
  Q_PROPERTY(QString changeAppLanguage READ changeAppLanguage CONSTANT)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
  Q_PROPERTY(QString joinUsOn READ joinUsOn CONSTANT)
  Q_PROPERTY(QString logout READ logout CONSTANT)
  Q_PROPERTY(QString designedBy READ designedBy CONSTANT)
  // Leak protection: its settings, the home screen's line while blocked
  Q_PROPERTY(QString blockOutsideVpn READ blockOutsideVpn CONSTANT)
  Q_PROPERTY(QString allowLocalNetwork READ allowLocalNetwork CONSTANT)
  Q_PROPERTY(QString trafficBlocked READ trafficBlocked CONSTANT)
  Q_PROPERTY(QString unblock READ unblock CONSTANT)
  Q_PROPERTY(QString protectionRefused READ protectionRefused CONSTANT)
  // Logout confirmation
  Q_PROPERTY(QString aboutToLogout READ aboutToLogout CONSTANT)
  Q_PROPERTY(QString areYouSure READ areYouSure CONSTANT)
  Q_PROPERTY(QString noCancel READ noCancel CONSTANT)
  Q_PROPERTY(QString yesLogout READ yesLogout CONSTANT)
  // Language picker
  Q_PROPERTY(QString applyLanguage READ applyLanguage CONSTANT)
  // Desktop: notifications, the tray and its settings switch
  Q_PROPERTY(QString noticeConnected READ noticeConnected CONSTANT)
  Q_PROPERTY(QString noticeConnectedBody READ noticeConnectedBody CONSTANT)
  Q_PROPERTY(QString noticeDisconnected READ noticeDisconnected CONSTANT)
  Q_PROPERTY(QString noticeDisconnectedBody READ noticeDisconnectedBody CONSTANT)
  Q_PROPERTY(QString noticeLost READ noticeLost CONSTANT)
  Q_PROPERTY(QString noticeLostBody READ noticeLostBody CONSTANT)
  Q_PROPERTY(QString noticeLowBalance READ noticeLowBalance CONSTANT)
  Q_PROPERTY(QString noticeLowBalanceBody READ noticeLowBalanceBody CONSTANT)
  Q_PROPERTY(QString desktopNotifications READ desktopNotifications CONSTANT)
  Q_PROPERTY(QString statusDisconnected READ statusDisconnected CONSTANT)
  Q_PROPERTY(QString statusConnecting READ statusConnecting CONSTANT)
  Q_PROPERTY(QString statusConnected READ statusConnected CONSTANT)
  Q_PROPERTY(QString trayShowWindow READ trayShowWindow CONSTANT)
  Q_PROPERTY(QString trayHideWindow READ trayHideWindow CONSTANT)
  Q_PROPERTY(QString trayQuit READ trayQuit CONSTANT)

 public:
  using QObject::QObject;

  // The language of the variant: "de", "en" or "zh".
  Q_INVOKABLE virtual QString localeName() const = 0;
  // The entry named `id` (its accessor's name); empty for a name that is no entry.
  Q_INVOKABLE QString text(const QString &id) const;
  // The names of all entries, in declaration order.
  static QStringList entryIds();

  // Start-up and no-network screens
  virtual QString loading() const = 0;
  virtual QString signedOut() const = 0;
  virtual QString checkYourNetwork() const = 0;
  virtual QString close() const = 0;
  virtual QString retry() const = 0;
  // The credential store did not give the API key; the user stays signed in.
  virtual QString keyStoreUnreadable() const = 0;
  // Home screen
  virtual QString selectCountry() const = 0;
  virtual QString node() const = 0;
  virtual QString costPerGb() const = 0;
  virtual QString selectCountryFirst() const = 0;
  virtual QString disconnectWarning() const = 0;
  virtual QString appCloseYES() const = 0;
  virtual QString appCloseNO() const = 0;
  // What the connect circle does when pressed, for screen readers (else "connect").
  virtual QString disconnectAction() const = 0;
  virtual QString cancelAction() const = 0;
  // Country and node lists
  virtual QString advancedMode() const = 0;
  virtual QString specificServer() const = 0;
  virtual QString randLowPriceServer() const = 0;
  virtual QString autoConnect() const = 0;
  virtual QString randomCountry() const = 0;
  virtual QString connect() const = 0;
  virtual QString choose() const = 0;
  virtual QString cost() const = 0;
  virtual QString price() const = 0;
  // The search field of the country list: its placeholder and what shows when nothing matches.
  virtual QString searchCountry() const = 0;
  virtual QString noCountryFound() const = 0;
  // Error dialog
  virtual QString errorServer() const = 0;
  virtual QString lowBalance() const = 0;
  virtual QString errorNetwork() const = 0;
  // Login screen and API-key form
  virtual QString grabKeyHeading() const = 0;
  virtual QString openPortal() const = 0;
  virtual QString instructions() const = 0;
  virtual QString openCorvanePortal() const = 0;
  virtual QString signInWithGoogle() const = 0;
  virtual QString copyApiKey() const = 0;
  virtual QString authenticate() const = 0;
  virtual QString paste() const = 0;
  virtual QString videoGuide() const = 0;
  virtual QString enterApiKey() const = 0;
  virtual QString signIn() const = 0;
  virtual QString pleaseWait() const = 0;
  virtual QString loginFailed() const = 0;
  virtual QString unableToOpenLink() const = 0;
  // Onboarding screen
  virtual QString noHiddenLogs() const = 0;
  virtual QString affordable() const = 0;
  virtual QString decentralized() const = 0;
  virtual QString runsOnKoru() const = 0;
  virtual QString koruRequired() const = 0;
  virtual QString continueButton() const = 0;
  // Terms of service
  virtual QString termsOfService() const = 0;
  virtual QString slowLoading() const = 0;
  // Settings
  virtual QString settings() const = 0;
  virtual QString changeAppLanguage() const = 0;
  virtual QString appVersion() const = 0;
  virtual QString joinUsOn() const = 0;
  virtual QString logout() const = 0;
  virtual QString designedBy() const = 0;
  // Leak protection
  virtual QString blockOutsideVpn() const = 0;
  virtual QString allowLocalNetwork() const = 0;
  virtual QString trafficBlocked() const = 0;
  virtual QString unblock() const = 0;
  virtual QString protectionRefused() const = 0;
  // Logout confirmation
  virtual QString aboutToLogout() const = 0;
  virtual QString areYouSure() const = 0;
  virtual QString noCancel() const = 0;
  virtual QString yesLogout() const = 0;
  // Language picker
  virtual QString applyLanguage() const = 0;
  // Desktop: notifications (%1, %2 are filled in with plain text), the tray, the settings
  // switch; the status words are what the tray shows of the connection status.
  virtual QString noticeConnected() const = 0;
  virtual QString noticeConnectedBody() const = 0;
  virtual QString noticeDisconnected() const = 0;
  virtual QString noticeDisconnectedBody() const = 0;
  virtual QString noticeLost() const = 0;
  virtual QString noticeLostBody() const = 0;
  virtual QString noticeLowBalance() const = 0;
  virtual QString noticeLowBalanceBody() const = 0;
  virtual QString desktopNotifications() const = 0;
  virtual QString statusDisconnected() const = 0;
  virtual QString statusConnecting() const = 0;
  virtual QString statusConnected() const = 0;
  virtual QString trayShowWindow() const = 0;
  virtual QString trayHideWindow() const = 0;
  virtual QString trayQuit() const = 0;
};

// The locale's language code with deprecated subtags replaced ("iw" reads "he").
QString canonicalLanguageCode(const QLocale &locale);
// True when the catalogue has the locale's language: de, en or zh, any country.
bool isSupportedLocale(const QLocale &locale);
// A new variant for the locale's language. An unsupported locale gets English rather than nothing.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);
