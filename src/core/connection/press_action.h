// What a press of connect does in each state, in the user's language: the home screen's
// circle and the tray's menu name it alike.
#pragma once

#include <QString>

#include "connection/connection_status.h"
#include "gen_l10n/app_localizations.h"

inline QString pressActionText(ConnectionStatus status, const AppLocalizations &t) {
  switch (status) {
    case ConnectionStatus::Connected:
      return t.disconnectAction();
    case ConnectionStatus::Connecting:
      return t.cancelAction();
    case ConnectionStatus::Disconnected:
      break;
  }
  return t.connect();  // the same word as the lists' connect buttons
}
