// Helpers shared by the box and Pref tests.
#pragma once

#include <QCoroTask>
#include <QFile>
#include <QString>
#include <exception>
#include <optional>

namespace boxtest {

// The keys box_writer_child writes, in turn: put number i goes to kWriterKeys[i % 25].
inline constexpr const char *kWriterKeys[] = {
    "balance",       "isConnected",  "configFetchInit",  "nodeid",     "nodeidprice",
    "country",       "countryiso",   "isChooseSelected", "localIp",    "localRegion",
    "serverIp",      "serverRegion", "uuid-config",      "depAdr",     "auto",
    "showNodes",     "isLoggedIn",   "services",         "termsData",  "locale",
    "currentLocale", "currentDNS",   "notifications",    "agreeTerms", "services2"};
inline constexpr int kWriterKeyCount = sizeof(kWriterKeys) / sizeof(kWriterKeys[0]);

namespace detail {
inline QCoro::Task<> catching(QCoro::Task<> task, std::exception_ptr *error) {
  try {
    co_await task;
  } catch (...) {
    *error = std::current_exception();
  }
}
template <typename T>
QCoro::Task<> catchingValue(QCoro::Task<T> task, std::exception_ptr *error, std::optional<T> *out) {
  try {
    out->emplace(co_await task);
  } catch (...) {
    *error = std::current_exception();
  }
}
}  // namespace detail

// Runs `task` to its end (in a nested event loop when it waits) and rethrows its exception.
// QCoro::waitFor alone never returns for a task that throws.
inline void wait(QCoro::Task<> task) {
  std::exception_ptr error;
  QCoro::waitFor(detail::catching(std::move(task), &error));
  if (error) std::rethrow_exception(error);
}

template <typename T>
T wait(QCoro::Task<T> task) {
  std::exception_ptr error;
  std::optional<T> out;
  QCoro::waitFor(detail::catchingValue(std::move(task), &error, &out));
  if (error) std::rethrow_exception(error);
  return std::move(*out);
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
