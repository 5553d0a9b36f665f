/*
 * Maps a route name to the screen that shows it and how it enters, by comparing against each known
 * name in turn. An unknown name is logged on the pellora.routes category and yields no route,
 * which callers must handle.
 */
#include "shell/Routes.h"

#include <QLoggingCategory>

#include "helpers/pref.h"

Q_LOGGING_CATEGORY(lcRoutes, "pellora.routes")

namespace Routes {

std::optional<Route> build(const QString &name) {
  if (name == QLatin1String("/loading")) return Route{name, RouteKind::Table, "LoadPage"};
  // The initial route is rebuilt on every call, so its screen follows the sign-in state at that
  // moment: LoadPage when signed in, OnBoardingWrapper otherwise.
  if (name == QLatin1String(kInitial)) {
    return Route{name, RouteKind::Table,
                 Pref::isLoggedIn() ? QStringLiteral("LoadPage") : "OnBoardingWrapper"};
  }
  if (name == QLatin1String("/settings")) return Route{name, RouteKind::Table, "SettingsPage"};
  if (name == QLatin1String("/home")) return Route{name, RouteKind::Table, "HomePage"};
  if (name == QLatin1String("/onboarding")) {
    return Route{name, RouteKind::Generated, "OnBoardingPage"};
  }
  if (name == QLatin1String("/terms")) return Route{name, RouteKind::Generated, "TermsPage"};
  if (name == QLatin1String("/login")) return Route{name, RouteKind::Generated, "LoginPage"};
  if (name == QLatin1String("/network")) return Route{name, RouteKind::Generated, "NetworkPage"};
  qCWarning(lcRoutes) << "no route named" << name;
  return std::nullopt;
}

}  // namespace Routes
