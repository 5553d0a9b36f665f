// What the desktop is told of the connection: turns the connection flow's moments
// ("connected", "disconnected", "lost", "lowBalance") into notices in the catalogue's
// language, filled in from the stored choice and balance.
#pragma once

#include <QString>

class AppLocalizations;
class DesktopNotifier;

namespace ConnectionNotices {
// False when the moment is unknown or the notifier shows nothing (off, window focused).
bool tell(DesktopNotifier &notifier, const AppLocalizations &texts, const QString &moment);
}  // namespace ConnectionNotices
