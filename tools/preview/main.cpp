// pellora-preview: starts the client's window like pellora does, but with preferences,
// the account service address, the first route and a dialog given on the command line.
// For screenshots of screens the normal start cannot reach yet.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

#include "helpers/pref.h"
#include "l10n/AppLanguage.h"
#include "models/node_list.h"
#include "pages/common/ScreenContext.h"
#include "shell/DebugTrace.h"
#include "shell/Navigator.h"
#include "shell/WindowHost.h"
#include "shell/WindowSetup.h"
#include "theme/AppTheme.h"
#include "tunnel_plugin/tunnel_plugin.h"
#include "tunnel_plugin/vpn_stage.h"

// Imports the statically linked QML plugin so the engine can resolve its module.
Q_IMPORT_QML_PLUGIN(PelloraPlugin)

namespace {

// The preferences a preview may need; false when the key is not one of them.
bool setPreference(const QString &key, const QString &value) {
  // Only the exact text "true" counts as true; any other value stores false for boolean keys.
  const bool truth = value == u"true";
  // The comma operator stores the value and then reports the key as known.
  if (key == u"isLoggedIn") return Pref::isLoggedIn(truth), true;
  if (key == u"agreeTerms") return Pref::agreeTerms(truth), true;
  if (key == u"locale") return Pref::locale(value), true;
  if (key == u"token") return Pref::token(value), true;
  if (key == u"depAdr") return Pref::depAdr(value), true;
  if (key == u"balance") return Pref::balance(value), true;
  if (key == u"country") return Pref::country(value), true;
  if (key == u"countryiso") return Pref::countryiso(value), true;
  if (key == u"services") return Pref::services(value), true;
  if (key == u"showNodes") return Pref::showNodes(truth), true;
  if (key == u"nodeid") return Pref::nodeid(value), true;
  if (key == u"nodeidprice") return Pref::nodeidprice(value), true;
  if (key == u"isChooseSelected") return Pref::isChooseSelected(truth), true;
  if (key == u"localIp") return Pref::localIp(value), true;
  if (key == u"localRegion") return Pref::localRegion(value), true;
  if (key == u"serverIp") return Pref::serverIp(value), true;
  // A literal backslash followed by n in the value becomes a real newline, so "A\nB" is stored on
  // two lines.
  if (key == u"serverRegion")  // "\\n" on the command line stands for the line break
    return Pref::serverRegion(QString(value).replace(QStringLiteral("\\n"), QStringLiteral("\n"))),
           true;
  return false;
}

// The nodes of the country `properties["country"]` (or the first) of the stored list.
QVariantList nodesOf(const QVariantMap &properties) {
  // Reads the node list stored in the services preference, as set with --set services=... or left
  // from before.
  const QList<Country> countries = NodeList::load(Pref::services().toUtf8());
  const QString wanted = properties.value(QStringLiteral("country")).toString();
  QVariantList out;
  for (const Country &c : countries) {
    if (!wanted.isEmpty() && c.countryName != wanted) continue;
    for (const Node &n : c.nodes) out.append(QVariant::fromValue(n));
    // The break keeps the result to one country: the first with the wanted name, or simply the
    // first when no name is given. No match yields an empty list.
    break;
  }
  return out;
}

QVariantMap pairs(const QStringList &items) {
  QVariantMap map;
  // Splits at the first '=' only, so "a=b=c" gives a → "b=c" and an item without '=' gets an empty
  // value. For repeated keys the last one wins.
  for (const QString &item : items) map.insert(item.section('=', 0, 0), item.section('=', 1));
  return map;
}

}  // namespace

int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  WindowHost::applyIdentity();

  QCommandLineParser cli;
  cli.setApplicationDescription("Pellora's views with prepared preferences.");
  cli.addHelpOption();
  cli.addOptions({
      {"set",
       "Store VALUE under KEY before the start (isLoggedIn, agreeTerms, locale, token, "
       "depAdr, balance, country, countryiso, services, showNodes, nodeid, nodeidprice, "
       "isChooseSelected, localIp, "
       "localRegion, serverIp, serverRegion).",
       "KEY=VALUE"},
      {"api-base", "Account service base URL for the screens (ends with /).", "URL"},
      {"route", "First route instead of /onboardingwrap.", "NAME"},
      {"dialog",
       "Show the dialog SCREEN once the window is up (repeatable: each on top of the last). "
       "NodesPage shows the nodes of the country named by the property country=NAME (else "
       "the first) of the stored node list.",
       "SCREEN"},
      {"prop", "Property of the dialogs (repeatable).", "KEY=VALUE"},
      {"sheet", "Show the bottom sheet SCREEN (60 % high) once the window is up.", "SCREEN"},
      {"stage",
       "Once the window is up, the tunnel reports stage CODE (\"connected\", \"connecting\", "
       "...), as the helper would.",
       "CODE"},
  });
  cli.process(app);

  // The preference store must be ready before any --set value is written, so this blocks until it
  // is.
  QCoro::waitFor(Pref::initializeBox());
  for (const auto &[key, value] : pairs(cli.values("set")).asKeyValueRange()) {
    // An unknown key ends the program with exit code 2 before any window is made.
    if (!setPreference(key, value.toString())) {
      std::fprintf(stderr, "unknown preference %s\n", qPrintable(key));
      return 2;
    }
  }
  AppLanguage::apply();
  // Points the views' account service at the given base. The paths are appended directly, so a
  // base B gives B + "lookup/" and B + "terms.md", which is why it must end with '/'.
  if (cli.isSet("api-base")) {
    ScreenContext context = ScreenContext::program();
    const QString base = cli.value("api-base");
    context.newApi = [base] {
      return std::make_unique<ApiServices>(
          ApiEndpoints{base, base + "lookup/", base + "terms.md", QString()});
    };
    ScreenContext::setForViews(context);
  }

  QGuiApplication::setFont(AppTheme::instance()->baseFont());
  QQmlApplicationEngine engine;
  QQuickWindow *window = WindowHost::load(engine);
  // Exit 1 when the window cannot be loaded; exit 2 when the first route cannot be started.
  if (!window) return 1;
  if (!Navigator::instance()->start(cli.isSet("route") ? cli.value("route")
                                                       : QString::fromLatin1(Routes::kInitial)))
    return 2;
  DebugTrace::install(window);
  WindowSetup::prepareAndShow(window);
  const QStringList dialogs = cli.values("dialog");
  for (qsizetype i = 0; i < dialogs.size(); ++i) {
    // The dialogs open 300, 700, 1100 ms… after start, so each one lands on top of the one before.
    // cli is captured by reference, which stays valid because it lives until exec returns.
    QTimer::singleShot(300 + 400 * int(i), window, [&cli, screen = dialogs[i]] {
      // Every dialog receives the same --prop values, which are then narrowed per screen below.
      QVariantMap properties = pairs(cli.values("prop"));
      QVariantMap options{{QStringLiteral("backdrop"), QStringLiteral("blur")}};
      // As the home screen and the country list show them.
      if (screen == u"ListPage" || screen == u"NodesPage") {
        options.insert(QStringLiteral("heightShare"), 0.8);
        options.insert(QStringLiteral("radius"), 20);
      }
      // ListPage keeps only its search property, empty when none is given.
      if (screen == u"ListPage") {
        const QString search = properties.value(QStringLiteral("search")).toString();
        properties = {{QStringLiteral("search"), search}};
      }
      // NodesPage gets the node list in place of the given properties; `country` serves only to
      // pick it.
      if (screen == u"NodesPage") properties = {{QStringLiteral("nodes"), nodesOf(properties)}};
      Navigator::instance()->showDialog(screen, properties, options);
    });
  }
  // The sheet opens at 300 ms, 60 % of the window high, independently of any dialogs.
  if (cli.isSet("sheet")) {
    QTimer::singleShot(300, window,
                       [&cli] { Navigator::instance()->showSheet(cli.value("sheet"), 0.6); });
  }
  // The stage code is checked before the event loop starts, so an unknown code fails with exit 2
  // instead of being silently skipped.
  if (cli.isSet("stage")) {
    const std::optional<VpnStage> stage = vpnStageFromCode(cli.value("stage"));
    if (!stage) {
      std::fprintf(stderr, "unknown stage %s\n", qPrintable(cli.value("stage")));
      return 2;
    }
    // At 600 ms the snapshot is emitted on the plugin as if the tunnel helper had reported it.
    QTimer::singleShot(600, window,
                       [stage] { emit TunnelPlugin::instance()->vpnStageSnapshot(*stage); });
  }
  return QGuiApplication::exec();
}
