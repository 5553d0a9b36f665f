// What a screen's state reaches outside itself: navigation, the connectivity monitor, the
// account client, the application information, ending and restarting the program.
// `program()` gives the program's own parts; tests replace any of them before a state
// starts. States made by QML views take `forViews()`.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "controls/api_services.h"
#include "platform/connectivity.h"
#include "platform/package_info.h"

struct ScreenContext {
  std::function<void(const QString &route)> replaceRoute;
  // Shows `route` alone: every page and overlay beneath it goes.
  std::function<void(const QString &route)> startRoute;
  // Shows the QML type `screen` in a bottom sheet `heightShare` of the window high.
  std::function<void(const QString &screen, qreal heightShare)> showSheet;
  // Opens an address in the default browser; false when the system could not.
  std::function<bool(const QString &url)> openLink;
  // The clipboard's plain text; empty when it holds none.
  std::function<QString()> clipboardText;
  // `options` as for Navigator::showDialog, plus "backdrop": "blur".
  std::function<void(const QString &screen, const QVariantMap &properties,
                     const QVariantMap &options)>
      showDialog;
  // Closes the dialog on top.
  std::function<void()> closeDialog;
  // Closes the dialog on top with `result`, which its askDialog completes with.
  std::function<void(const QVariant &result)> finishDialog;
  // Shows a dialog and completes with the result it closed with (null when dismissed).
  std::function<QCoro::Task<QVariant>(QString screen, QVariantMap properties, QVariantMap options)>
      askDialog;
  std::function<ConnectivityMonitor *()> connectivity;
  // A fresh account client for each request.
  std::function<std::unique_ptr<ApiServices>()> newApi;
  std::function<QCoro::Task<PackageInfo>()> packageInfo;
  // Both start their work and return; neither is waited for.
  std::function<void(int code)> exitApp;
  std::function<void(const QString &appName)> restartApp;

  static ScreenContext program();
  static const ScreenContext &forViews();
  // Tests and preview tools: what views made from now on use.
  static void setForViews(ScreenContext context);
};
