// English texts.
#pragma once

#include "gen_l10n/app_localizations.h"

// Supplies the English text for each AppLocalizations string getter. The inherited constructors
// mean it is built with exactly the base class's arguments. Each override returns a
// QStringLiteral, so every text is fixed at compile time and no getter reads any state.
class AppLocalizationsEn final : public AppLocalizations {
  Q_OBJECT

 public:
  using AppLocalizations::AppLocalizations;

  // Returns "en", the same code that AvailableLocale::languageCode() gives for the picker's
  // "en-gb" tag and that resolveAppLocale records in "currentLocale" when it falls back to
  // English.
  QString localeName() const override { return QStringLiteral("en"); }

  // Start-up and no-network screens
  QString loading() const override { return QStringLiteral("Loading..."); }
  QString signedOut() const override { return QStringLiteral("Signed out"); }
  QString checkYourNetwork() const override { return QStringLiteral("Check your Network!"); }
  QString close() const override { return QStringLiteral("Close"); }
  QString retry() const override { return QStringLiteral("Retry"); }
  // The compiler joins the two adjacent literals into one string. The space ending the first piece
  // keeps "start" and "the" apart; dropping it would run the two words together.
  QString keyStoreUnreadable() const override {
    return QStringLiteral(
        "Your keyring did not give Pellora your API key. You are still signed in: unlock or start "
        "the keyring, then open Pellora again.");
  }
  // Home screen
  QString selectCountry() const override { return QStringLiteral("Select Country"); }
  QString node() const override { return QStringLiteral("NODE"); }
  QString costPerGb() const override { return QStringLiteral("COST per GB"); }
  QString selectCountryFirst() const override {
    return QStringLiteral("Please select a country first");
  }
  QString disconnectWarning() const override {
    return QStringLiteral("You will be disconnected from VPN");
  }
  // These answers go with disconnectWarning's message; the capitalised words are part of the text
  // itself, not styling.
  QString appCloseYES() const override { return QStringLiteral("YES, Close the APP"); }
  QString appCloseNO() const override { return QStringLiteral("NO, Keep it Connected"); }
  QString disconnectAction() const override { return QStringLiteral("Disconnect"); }
  QString cancelAction() const override { return QStringLiteral("Cancel connecting"); }
  // Country and node lists
  QString advancedMode() const override { return QStringLiteral("Advanced Mode"); }
  QString specificServer() const override {
    return QStringLiteral("You will connect to a Specific Server");
  }
  QString randLowPriceServer() const override {
    return QStringLiteral("You will connect to a Random Low Priced Server");
  }
  QString autoConnect() const override { return QStringLiteral("Auto Connect"); }
  QString randomCountry() const override { return QStringLiteral("Random Country"); }
  QString connect() const override { return QStringLiteral("Connect"); }
  QString choose() const override { return QStringLiteral("Choose"); }
  QString cost() const override { return QStringLiteral("Cost"); }
  QString price() const override { return QStringLiteral("Price"); }
  QString searchCountry() const override { return QStringLiteral("Search country"); }
  QString noCountryFound() const override { return QStringLiteral("No country found"); }
  // Error dialog
  QString errorServer() const override {
    // The "\n" breaks the message into two lines. errorServer, lowBalance and errorNetwork each
    // put this break between the problem and the step to take, and the Chinese texts keep each
    // break in the same place.
    return QStringLiteral("Please Retry,\nChoose Another Country");
  }
  QString lowBalance() const override { return QStringLiteral("Low Balance\nPlease Top Up"); }
  QString errorNetwork() const override {
    return QStringLiteral("Network/Server Issue\nPlease Retry");
  }
  // Login screen and API-key form
  QString grabKeyHeading() const override {
    return QStringLiteral("Please grab your Key from Atrium Portal");
  }
  QString openPortal() const override { return QStringLiteral("Open Portal"); }
  QString instructions() const override { return QStringLiteral("Instructions:"); }
  QString openCorvanePortal() const override { return QStringLiteral("Open the Corvane Portal"); }
  QString signInWithGoogle() const override {
    return QStringLiteral("1. Sign in using a Google account");
  }
  QString copyApiKey() const override {
    return QStringLiteral("2. Go to the settings page --> copy the API Key");
  }
  // The leading space in authenticate, paste, videoGuide and signIn is part of the text, and the
  // Chinese texts keep it too. Removing it changes the spacing wherever the label is placed.
  QString authenticate() const override { return QStringLiteral(" AUTHENTICATE"); }
  QString paste() const override { return QStringLiteral(" Paste"); }
  QString videoGuide() const override { return QStringLiteral(" Video Guide"); }
  QString enterApiKey() const override { return QStringLiteral("Please Enter API KEY"); }
  QString signIn() const override { return QStringLiteral(" Sign In"); }
  QString pleaseWait() const override { return QStringLiteral("Please Wait..."); }
  QString loginFailed() const override { return QStringLiteral("Login Failed, Please try again"); }
  QString unableToOpenLink() const override { return QStringLiteral("Unable to open link"); }
  // Onboarding screen
  QString noHiddenLogs() const override { return QStringLiteral("No Hidden Logs"); }
  QString affordable() const override { return QStringLiteral("Affordable"); }
  QString decentralized() const override { return QStringLiteral("Decentralized"); }
  QString runsOnKoru() const override { return QStringLiteral("Runs on KORU Network"); }
  QString koruRequired() const override {
    // The "\n" splits the sentence after the currency sign, giving two lines. The sign is a
    // non-ASCII character inside a QStringLiteral, so it depends on the source being compiled as
    // UTF-8, as all the Chinese texts do.
    return QStringLiteral("You need to have KORU Ø\nto use the service");
  }
  QString continueButton() const override { return QStringLiteral("Continue"); }
  // Terms of service
  QString termsOfService() const override { return QStringLiteral("Terms of Service"); }
  QString slowLoading() const override { return QStringLiteral("It should not take this while!"); }
  // Settings
  QString settings() const override { return QStringLiteral("Settings"); }
  QString changeAppLanguage() const override { return QStringLiteral("Change APP Language"); }
  QString appVersion() const override { return QStringLiteral("App Version"); }
  // Ends in a space so that text placed right after it does not touch the last word; the Chinese
  // text keeps the same trailing space.
  QString joinUsOn() const override { return QStringLiteral("Join Us on "); }
  QString logout() const override { return QStringLiteral("Logout"); }
  QString designedBy() const override { return QStringLiteral("Designed by Corvane Team"); }
  // Leak protection
  QString blockOutsideVpn() const override { return QStringLiteral("Block Traffic Outside VPN"); }
  QString allowLocalNetwork() const override { return QStringLiteral("Allow Local Network"); }
  QString trafficBlocked() const override { return QStringLiteral("Traffic outside the VPN is blocked"); }
  QString unblock() const override { return QStringLiteral("Unblock"); }
  // One line holds both the result and the reason, joined by a semicolon; the Chinese text uses a
  // comma in the same place.
  QString protectionRefused() const override { return QStringLiteral("Could not block traffic; not connected"); }
  // Logout confirmation
  QString aboutToLogout() const override { return QStringLiteral("You are about to LogOut!"); }
  QString areYouSure() const override { return QStringLiteral("Are you sure?"); }
  QString noCancel() const override { return QStringLiteral("No, Cancel"); }
  QString yesLogout() const override { return QStringLiteral("Yes, Logout"); }
  // Language picker
  QString applyLanguage() const override { return QStringLiteral("Apply Language"); }
  // Desktop: notifications, the tray and its settings switch
  QString noticeConnected() const override { return QStringLiteral("VPN connected"); }
  // Holds %1 then %2, the placeholders that QString::arg fills in order. With
  // arg("Germany").arg("7") this reads "Germany, node 7". The Chinese text keeps both, in the same
  // order.
  QString noticeConnectedBody() const override { return QStringLiteral("%1, node %2"); }
  QString noticeDisconnected() const override { return QStringLiteral("VPN disconnected"); }
  QString noticeDisconnectedBody() const override {
    return QStringLiteral("Your traffic no longer goes through the VPN.");
  }
  QString noticeLost() const override { return QStringLiteral("VPN connection lost"); }
  QString noticeLostBody() const override {
    return QStringLiteral("The tunnel went down without a disconnect.");
  }
  QString noticeLowBalance() const override { return QStringLiteral("Your balance is low"); }
  // Has one placeholder, %1, before a fixed currency sign; filled with "12.5" it reads "Balance:
  // 12.5 Ø".
  QString noticeLowBalanceBody() const override { return QStringLiteral("Balance: %1 Ø"); }
  QString desktopNotifications() const override { return QStringLiteral("Desktop Notifications"); }
  // These three status words are short labels, separate from noticeConnected and
  // noticeDisconnected, which name the VPN and are worded as notification titles.
  QString statusDisconnected() const override { return QStringLiteral("Disconnected"); }
  QString statusConnecting() const override { return QStringLiteral("Connecting"); }
  QString statusConnected() const override { return QStringLiteral("Connected"); }
  // Show and hide come as a separate pair of labels. Each getter returns the same text on every
  // call, whatever the window's state.
  QString trayShowWindow() const override { return QStringLiteral("Show window"); }
  QString trayHideWindow() const override { return QStringLiteral("Hide window"); }
  QString trayQuit() const override { return QStringLiteral("Quit"); }
};
