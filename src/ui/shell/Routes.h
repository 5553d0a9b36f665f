// The program's route names: which screen each builds and how it enters.
#pragma once

#include <QString>
#include <optional>

enum class RouteKind {
  Table,      // the platform's default page transition
  Generated,  // slides in from the right: 200 ms forward, 300 ms back, linear
};

struct Route {
  QString name;
  RouteKind kind;
  QString screen;  // QML type in the Pellora module that shows the route
};

namespace Routes {
inline constexpr char kInitial[] = "/onboardingwrap";

// The route for `name`, or nothing (logged) for a name outside the table.
// "/onboardingwrap" reads the sign-in state each time it is built.
std::optional<Route> build(const QString &name);
}  // namespace Routes
