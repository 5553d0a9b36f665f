// German texts.
#pragma once

#include "gen_l10n/app_localizations.h"

// German catalogue: each accessor returns a fixed literal. lookupAppLocalizations creates it for
// any locale whose canonical language code is "de". Calls through the base class, text() or a
// property binding reach these overrides by virtual dispatch.
class AppLocalizationsDe final : public AppLocalizations {
  Q_OBJECT

 public:
  using AppLocalizations::AppLocalizations;

  // Must stay equal to the code lookupAppLocalizations and isSupportedLocale compare against.
  QString localeName() const override { return QStringLiteral("de"); }

  // Start-up and no-network screens
  QString loading() const override { return QStringLiteral("Wird geladen..."); }
  QString signedOut() const override { return QStringLiteral("Abgemeldet"); }
  QString checkYourNetwork() const override {
    return QStringLiteral("Überprüfen Sie Ihr Netzwerk!");
  }
  QString close() const override { return QStringLiteral("Schließen"); }
  QString retry() const override { return QStringLiteral("Erneut versuchen"); }
  QString keyStoreUnreadable() const override {
    // The adjacent literals join into one string at compile time; the line break in the source
    // adds no space, so the trailing space before the closing quote is the only separator.
    return QStringLiteral(
        "Ihr Schlüsselbund hat Pellora den API-Schlüssel nicht gegeben. Sie bleiben angemeldet: "
        "Entsperren oder starten Sie den Schlüsselbund und öffnen Sie Pellora erneut.");
  }
  // Home screen
  QString selectCountry() const override { return QStringLiteral("Land auswählen"); }
  // The capitals are part of the text itself; views show the string as returned.
  QString node() const override { return QStringLiteral("KNOTEN"); }
  QString costPerGb() const override { return QStringLiteral("KOSTEN pro GB"); }
  QString selectCountryFirst() const override {
    return QStringLiteral("Bitte zuerst ein Land auswählen");
  }
  QString disconnectWarning() const override {
    return QStringLiteral("Ihre VPN-Verbindung wird getrennt");
  }
  QString appCloseYES() const override { return QStringLiteral("JA, schließen Sie die APP"); }
  QString appCloseNO() const override { return QStringLiteral("NEIN, bleiben Sie in Verbindung"); }
  // These describe the action for screen readers, so they are verbs rather than status words.
  QString disconnectAction() const override { return QStringLiteral("Trennen"); }
  QString cancelAction() const override { return QStringLiteral("Verbindungsaufbau abbrechen"); }
  // Country and node lists
  QString advancedMode() const override { return QStringLiteral("Erweiterter Modus"); }
  QString specificServer() const override {
    return QStringLiteral("Sie werden mit einem bestimmten Server verbinden");
  }
  QString randLowPriceServer() const override {
    return QStringLiteral("Sie werden mit einem zufälligen Niedrigpreis-Server verbinden");
  }
  QString autoConnect() const override { return QStringLiteral("Automatisch verbinden"); }
  QString randomCountry() const override { return QStringLiteral("Zufälliges Land"); }
  QString connect() const override { return QStringLiteral("Verbinden"); }
  QString choose() const override { return QStringLiteral("Wählen"); }
  QString cost() const override { return QStringLiteral("Kosten"); }
  QString price() const override { return QStringLiteral("Preis"); }
  QString searchCountry() const override { return QStringLiteral("Land suchen"); }
  QString noCountryFound() const override { return QStringLiteral("Kein Land gefunden"); }
  // Error dialog
  QString errorServer() const override {
    // "\n" puts the dialog text on two lines; keep one when editing, and likewise in the other
    // error and onboarding texts.
    return QStringLiteral("Bitte erneut versuchen,\nWählen Sie ein anderes Land");
  }
  QString lowBalance() const override { return QStringLiteral("Guthaben niedrig\nBitte aufladen"); }
  QString errorNetwork() const override {
    return QStringLiteral("Netzwerk-/Serverproblem\nBitte erneut versuchen");
  }
  // Login screen and API-key form
  QString grabKeyHeading() const override {
    return QStringLiteral("Bitte holen Sie Ihren Schlüssel vom Atrium Portal");
  }
  QString openPortal() const override { return QStringLiteral("Portal öffnen"); }
  QString instructions() const override { return QStringLiteral("Anweisungen:"); }
  QString openCorvanePortal() const override { return QStringLiteral("Öffne das Corvane Portal"); }
  QString signInWithGoogle() const override {
    // The step numbers "1." and "2." are part of the strings, so the list order lives in the
    // texts.
    return QStringLiteral("1. Melden Sie sich mit einem Google-Konto an");
  }
  QString copyApiKey() const override {
    return QStringLiteral("2. Gehen Sie zur Einstellungsseite --> kopieren Sie den API-Schlüssel");
  }
  // This, paste, videoGuide and signIn begin with a space that belongs to the returned string;
  // text() returns it the same way.
  QString authenticate() const override { return QStringLiteral(" AUTHENTIFIZIEREN"); }
  QString paste() const override { return QStringLiteral(" Einfügen"); }
  QString videoGuide() const override { return QStringLiteral(" Videoanleitung"); }
  QString enterApiKey() const override { return QStringLiteral("Bitte API-SCHLÜSSEL eingeben"); }
  QString signIn() const override { return QStringLiteral(" Anmelden"); }
  QString pleaseWait() const override { return QStringLiteral("Bitte warten..."); }
  QString loginFailed() const override {
    return QStringLiteral("Anmeldung fehlgeschlagen, bitte versuchen Sie es erneut");
  }
  QString unableToOpenLink() const override {
    return QStringLiteral("Link konnte nicht geöffnet werden");
  }
  // Onboarding screen
  QString noHiddenLogs() const override { return QStringLiteral("Keine versteckten Protokolle"); }
  QString affordable() const override { return QStringLiteral("Erschwinglich"); }
  QString decentralized() const override { return QStringLiteral("Dezentralisiert"); }
  QString runsOnKoru() const override { return QStringLiteral("Läuft auf dem KORU-Netzwerk"); }
  QString koruRequired() const override {
    // Contains a line break and a non-ASCII symbol; the file relies on QStringLiteral storing it
    // as written.
    return QStringLiteral("Sie müssen KORU Ø besitzen,\num den Dienst nutzen zu können");
  }
  QString continueButton() const override { return QStringLiteral("Weitermachen"); }
  // Terms of service
  QString termsOfService() const override { return QStringLiteral("Nutzungsbedingungen"); }
  QString slowLoading() const override {
    return QStringLiteral("Es sollte nicht so lange dauern!");
  }
  // Settings
  QString settings() const override { return QStringLiteral("Einstellungen"); }
  QString changeAppLanguage() const override { return QStringLiteral("APP-Sprache ändern"); }
  QString appVersion() const override { return QStringLiteral("App-Version"); }
  // Ends with a space, so whatever follows it on screen sits one space apart.
  QString joinUsOn() const override { return QStringLiteral("Begleiten Sie uns auf "); }
  QString logout() const override { return QStringLiteral("Abmelden"); }
  QString designedBy() const override { return QStringLiteral("Entworfen vom Corvane Team"); }
  // Leak protection
  QString blockOutsideVpn() const override { return QStringLiteral("Verkehr ohne VPN sperren"); }
  QString allowLocalNetwork() const override { return QStringLiteral("Lokales Netzwerk erlauben"); }
  QString trafficBlocked() const override { return QStringLiteral("Verkehr außerhalb des VPN ist gesperrt"); }
  QString unblock() const override { return QStringLiteral("Freigeben"); }
  // Shown when leak protection cannot be switched on because there is no connection.
  QString protectionRefused() const override { return QStringLiteral("Sperren nicht möglich; nicht verbunden"); }
  // Logout confirmation
  QString aboutToLogout() const override {
    return QStringLiteral("Sie sind dabei, sich abzumelden!");
  }
  QString areYouSure() const override { return QStringLiteral("Sind Sie sicher?"); }
  // Short answers for the logout dialog; aboutToLogout and areYouSure carry the question.
  QString noCancel() const override { return QStringLiteral("Nein"); }
  QString yesLogout() const override { return QStringLiteral("Ja"); }
  // Language picker
  QString applyLanguage() const override { return QStringLiteral("Sprache anwenden"); }
  // Desktop: notifications, the tray and its settings switch
  QString noticeConnected() const override { return QStringLiteral("VPN verbunden"); }
  // QString::arg fills the lowest number first, so a translation may move %2 before %1 without
  // swapping the values.
  QString noticeConnectedBody() const override { return QStringLiteral("%1, Knoten %2"); }
  QString noticeDisconnected() const override { return QStringLiteral("VPN getrennt"); }
  QString noticeDisconnectedBody() const override {
    return QStringLiteral("Ihr Datenverkehr läuft nicht mehr über das VPN.");
  }
  QString noticeLost() const override { return QStringLiteral("VPN-Verbindung verloren"); }
  QString noticeLostBody() const override {
    return QStringLiteral("Der Tunnel wurde ohne Trennen beendet.");
  }
  QString noticeLowBalance() const override { return QStringLiteral("Ihr Guthaben ist niedrig"); }
  // %1 is the amount, and the symbol after it is fixed text.
  QString noticeLowBalanceBody() const override { return QStringLiteral("Guthaben: %1 Ø"); }
  QString desktopNotifications() const override {
    return QStringLiteral("Benachrichtigungen");
  }
  QString statusDisconnected() const override { return QStringLiteral("Getrennt"); }
  // One of the three status words the tray shows for the connection state.
  QString statusConnecting() const override { return QStringLiteral("Verbindung wird aufgebaut"); }
  QString statusConnected() const override { return QStringLiteral("Verbunden"); }
  QString trayShowWindow() const override { return QStringLiteral("Fenster anzeigen"); }
  QString trayHideWindow() const override { return QStringLiteral("Fenster ausblenden"); }
  // The tray's quit entry; trayShowWindow and trayHideWindow above are its window toggle.
  QString trayQuit() const override { return QStringLiteral("Beenden"); }
};
