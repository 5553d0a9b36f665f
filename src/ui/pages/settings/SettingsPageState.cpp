/*
 * Backs the settings screen's actions through its ScreenContext. These cover the language sheet
 * sized by the locale count, the terms dialog, and two community links through a shared opener
 * that toasts on failure. They also cover the logout dialog over a blurred backdrop and closing
 * the dialog.
 */
#include "pages/settings/SettingsPageState.h"

#include <algorithm>

#include "build_settings.h"
#include "helpers/available_locale.h"
#include "l10n/L10n.h"
#include "toasts/Toasts.h"

SettingsPageState::SettingsPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

qreal SettingsPageState::languageSheetHeight(int languages) {
  // Each entry takes one tenth of the height, plus one more tenth, capped at 0.8: 3 languages give
  // 0.4, and 7 or more give 0.8.
  return std::min(0.8, 0.1 * (languages + 1));
}

void SettingsPageState::openLanguageSheet() {
  context_.showSheet(QStringLiteral("LanguageSelection"),
                     languageSheetHeight(int(availableLocale().size())));
}

// A full-height dialog: it stands over the settings whether they are a dialog or a page,
// and closing it returns to them.
void SettingsPageState::openTerms() {
  context_.showDialog(QStringLiteral("TermsPage"), {},
                      {{QStringLiteral("heightShare"), 1.0},
                       {QStringLiteral("fullWidth"), true},
                       {QStringLiteral("dismissible"), false}});
}

void SettingsPageState::openDiscord() { openLink(BuildSettings::kCommunityServerUrl); }

void SettingsPageState::openTelegram() { openLink(BuildSettings::kChatChannelUrl); }

// A failed open shows the same error toast for either link.
void SettingsPageState::openLink(const char *url) {
  if (!context_.openLink(QString::fromUtf8(url)))
    Toasts::instance()->show(Toasts::Error, L10n::catalogue().unableToOpenLink());
}

void SettingsPageState::openLogout() {
  context_.showDialog(QStringLiteral("LogoutPage"), {}, {{QStringLiteral("backdrop"), "blur"}});
}

void SettingsPageState::close() { context_.closeDialog(); }
