// The program's application information: product name and version, from the build.
#pragma once

#include <QCoroTask>
#include <QString>

struct PackageInfo {
  QString appName;
  QString version;

  static QCoro::Task<PackageInfo> fromPlatform();
};
