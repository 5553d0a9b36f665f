// Helpers shared by the box and Pref tests.
#pragma once

#include <QCoroTask>
#include <QFile>
#include <QString>

#include "../common/run_task.h"

namespace boxtest {

// The keys box_writer_child writes, in turn: put number i goes to kWriterKeys[i % 25].
inline constexpr const char *kWriterKeys[] = {
    "balance",       "isConnected",  "configFetchInit",  "nodeid",     "nodeidprice",
    "country",       "countryiso",   "isChooseSelected", "localIp",    "localRegion",
    "serverIp",      "serverRegion", "uuid-config",      "depAdr",     "auto",
    "showNodes",     "isLoggedIn",   "services",         "termsData",  "locale",
    "currentLocale", "currentDNS",   "notifications",    "agreeTerms", "services2"};
inline constexpr int kWriterKeyCount = sizeof(kWriterKeys) / sizeof(kWriterKeys[0]);

// Runs `task` to its end and rethrows its exception (QCoro::waitFor alone never returns
// for a task that throws).
template <typename T>
T wait(QCoro::Task<T> task) {
  return runTask(std::move(task));
}

inline QByteArray readFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(data) == data.size();
}

}  // namespace boxtest
