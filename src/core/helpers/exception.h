// The errors that leave the account service client.
#pragma once

#include <QString>
#include <exception>

// A time-limited request had no answer in time. Text: "Request Timed Out".
class TimeOutException : public std::exception {
 public:
  QString message() const { return QStringLiteral("Request Timed Out"); }
  QString toString() const { return message(); }
  const char *what() const noexcept override { return "Request Timed Out"; }
};

// `ApiServices::getConfig` ended with an error instead of a result ("fail"/"cancel"): the
// start request failed or was refused with a non-2xx status, an answer was unreadable, or
// "nodeid" was not a decimal integer. "configFetchInit" is left as it was (true unless the
// node id was bad, in which case nothing was stored).
class ConfigError : public std::exception {
 public:
  enum class Kind {
    BadNodeId,     // "nodeid" is not a decimal integer; nothing stored or sent
    Transport,     // no HTTP answer (connection, TLS, refused URL, size cap, time limit)
    StartRefused,  // the start request answered a status outside 200..299
    BadAnswer,     // an answer that is not the expected JSON (e.g. no usable "uuid")
  };
  ConfigError(Kind kind, QString detail, int status = 0)
      : kind_(kind), status_(status), detail_(std::move(detail)), what_(detail_.toUtf8()) {}
  Kind kind() const { return kind_; }
  // The HTTP status for StartRefused, else 0.
  int status() const { return status_; }
  QString message() const { return detail_; }
  const char *what() const noexcept override { return what_.constData(); }

 private:
  Kind kind_;
  int status_;
  QString detail_;
  QByteArray what_;
};
