/*
 * Returns the product name and version compiled in from the build settings; the task completes at
 * once, with nothing awaited.
 */
#include "platform/package_info.h"

#include "build_settings.h"

QCoro::Task<PackageInfo> PackageInfo::fromPlatform() {
  co_return PackageInfo{QString::fromUtf8(BuildSettings::kProductName),
                        QString::fromUtf8(BuildSettings::kVersion)};
}
