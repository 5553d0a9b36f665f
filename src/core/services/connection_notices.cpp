#include "services/connection_notices.h"

#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "services/desktop_notifier.h"

namespace {
// Node names and countries come from the network: short, plain, and filled in one pass so
// that a "%2" inside one of them is never filled in again.
constexpr int kMaxField = 48;
QString field(const QString &text) { return DesktopNotifier::bounded(text, kMaxField); }
}  // namespace

bool ConnectionNotices::tell(DesktopNotifier &notifier, const AppLocalizations &t,
                             const QString &moment) {
  using Kind = DesktopNotifier::Kind;
  if (moment == u"connected") {
    return notifier.notify(
        Kind::Connected, t.noticeConnected(),
        t.noticeConnectedBody().arg(field(Pref::country()), field(Pref::nodeid())));
  }
  if (moment == u"disconnected")
    return notifier.notify(Kind::Disconnected, t.noticeDisconnected(), t.noticeDisconnectedBody());
  if (moment == u"lost") return notifier.notify(Kind::Lost, t.noticeLost(), t.noticeLostBody());
  if (moment == u"lowBalance") {
    return notifier.notify(Kind::LowBalance, t.noticeLowBalance(),
                           t.noticeLowBalanceBody().arg(field(Pref::balance())));
  }
  return false;
}
