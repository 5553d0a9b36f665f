/*
 * Fills every field of a ScreenContext with the program's own services, mostly calls on the
 * Navigator singleton. One static copy is kept: forViews returns it and setForViews overwrites it.
 */
#include "pages/common/ScreenContext.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/app_exit.h"
#include "restartfromos/restart_from_os.h"
#include "shell/Navigator.h"

namespace {
ScreenContext &viewContext() {
  // Built from program() on first use, so views made before any setForViews get the program's own
  // parts.
  static ScreenContext context = ScreenContext::program();
  return context;
}
}  // namespace

ScreenContext ScreenContext::program() {
  ScreenContext c;
  c.replaceRoute = [](const QString &route) { Navigator::instance()->replace(route); };
  c.startRoute = [](const QString &route) { Navigator::instance()->start(route); };
  c.showSheet = [](const QString &screen, qreal heightShare) {
    Navigator::instance()->showSheet(screen, heightShare);
  };
  c.openLink = [](const QString &url) { return QDesktopServices::openUrl(QUrl(url)); };
  c.clipboardText = [] {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // A null clipboard gives an empty text.
    return clipboard ? clipboard->text() : QString();
  };
  c.showDialog = [](const QString &screen, const QVariantMap &properties,
                    const QVariantMap &options) {
    Navigator::instance()->showDialog(screen, properties, options);
  };
  // Both pop the top of the navigator; finishDialog passes its result along with it.
  c.closeDialog = [] { Navigator::instance()->pop(); };
  c.finishDialog = [](const QVariant &result) { Navigator::instance()->pop(result); };
  c.askDialog = [](QString screen, QVariantMap properties, QVariantMap options) {
    return Navigator::instance()->dialog(std::move(screen), std::move(properties),
                                         std::move(options));
  };
  c.connectivity = [] { return ConnectivityMonitor::shared(); };
  c.newApi = [] { return std::make_unique<ApiServices>(); };
  c.packageInfo = [] { return PackageInfo::fromPlatform(); };
  c.exitApp = [](int code) { AppExit::exitApp(code); };
  c.restartApp = [](const QString &appName) { RestartFromOS::restartApp(appName); };
  return c;
}

// Returns a reference to the shared copy, so a later setForViews changes what it refers to, while
// states that copied it keep theirs.
const ScreenContext &ScreenContext::forViews() { return viewContext(); }

void ScreenContext::setForViews(ScreenContext context) { viewContext() = std::move(context); }
