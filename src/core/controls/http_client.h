// The one HTTP seam of the account service client: sends a request exactly as described,
// never ignores TLS errors, refuses plain HTTP except to loopback, caps what it reads,
// never reuses an idle connection (the network may have changed under it), and sends a
// request for a pinned name to its pinned address (HostPins).
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

struct HttpCall {
  QByteArray method = "GET";
  QString url;  // taken as written: "http://h:1//v1/x" goes on the wire as "//v1/x"
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  std::optional<std::chrono::milliseconds> timeLimit;  // whole request, real time
  QString withheld;  // not empty: the call is not sent and fails with this reason
};

struct HttpAnswer {
  enum class Outcome { Answered, TimedOut, Failed };
  Outcome outcome = Outcome::Failed;
  int status = 0;
  QByteArray body;
  QByteArray contentType;
  QString error;  // why, when not answered
  bool answered() const { return outcome == Outcome::Answered; }
  bool timedOut() const { return outcome == Outcome::TimedOut; }
};

class HttpClient {
 public:
  static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

  // `nam` null: a manager shared by the thread. `extraCaFile` (PEM) is trusted on top of
  // the system's roots; empty trusts the system's roots only.
  explicit HttpClient(QNetworkAccessManager *nam = nullptr, QString extraCaFile = {});

  QCoro::Task<HttpAnswer> send(HttpCall call);

  // False when `nam` was injected and has been destroyed since.
  bool usable() const;

  // The URL QNetworkAccessManager must be given so that `url`'s path reaches the wire
  // unchanged (it folds a leading "//" into "/"). Invalid when `url` is not acceptable:
  // not http(s), or plain http to a host that is not loopback.
  static QUrl wireUrl(const QString &url, QString *why = nullptr);

 private:
  QNetworkAccessManager *manager() const;
  bool injected_;
  QPointer<QNetworkAccessManager> nam_;
  QString extraCaFile_;
};

// Text of an answer decoded by the charset its Content-Type names; ISO-8859-1 when it
// names none or one that is not known.
QString decodeByCharset(const QByteArray &body, const QByteArray &contentType);

// Whether a Content-Type declares JSON ("application/json", "...+json").
bool declaresJson(const QByteArray &contentType);
