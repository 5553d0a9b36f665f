/*
 * Sends one HTTP request through Qt's network manager as a coroutine and reports every outcome,
 * including failures, as an HttpAnswer. send checks the call and builds the URL with wireUrl. If
 * HostPins has an address for the host and port, it sends to that address. It turns off redirects,
 * cache, cookies and connection reuse, then reads the body while a size cap and an optional timer
 * watch it. Aborts go through the event loop, and the reply is checked again after the coroutine
 * resumes. decodeByCharset and declaresJson read the Content-Type of an answer.
 */
#include "controls/http_client.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include "controls/host_pins.h"
#include "util/delay.h"

namespace {

// A QNetworkAccessManager must be used from the thread that owns it, so each thread keeps its own.
// The QPointer turns null when that manager is destroyed, and the next call then creates a new
// one. On the application's thread the manager is parented to the application so it dies with it;
// on other threads it has no parent.
QNetworkAccessManager *threadManager() {
  static thread_local QPointer<QNetworkAccessManager> nam;
  if (!nam) {
    auto *app = QCoreApplication::instance();
    nam =
        new QNetworkAccessManager(app && app->thread() == QThread::currentThread() ? app : nullptr);
  }
  return nam;
}

bool isLoopbackHost(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

// CR, LF or NUL in a header value would split the request.
bool hasControlBytes(const QByteArray &value) {
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return true;
  return false;
}

// QNetworkReply error codes for HTTP statuses (4xx, 5xx) versus a broken transfer.
bool isTransportError(QNetworkReply::NetworkError e) {
  // In QNetworkReply's numbering, 1–199 are network and proxy failures and 300–399 are protocol
  // failures. The content range (such as a 404) and the server range (such as a 500) mean the
  // server did answer.
  const int code = static_cast<int>(e);
  return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}

// The media type before the first ';' is skipped, and the first parameter named charset (any case)
// wins, with one pair of quotes removed. For example, 'text/html; Charset="utf-8"' gives utf-8,
// and 'text/html' gives empty.
QByteArray charsetOf(const QByteArray &contentType) {
  const QList<QByteArray> parts = contentType.split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray param = parts[i].trimmed();
    const qsizetype eq = param.indexOf('=');
    if (eq < 0 || param.left(eq).trimmed().toLower() != "charset") continue;
    QByteArray value = param.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
      value = value.mid(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace

// injected_ lets a later null nam_ mean "the injected manager died" instead of "use the thread's
// manager".
HttpClient::HttpClient(QNetworkAccessManager *nam, QString extraCaFile)
    : injected_(nam != nullptr), nam_(nam), extraCaFile_(std::move(extraCaFile)) {}

bool HttpClient::usable() const { return !injected_ || !nam_.isNull(); }

QNetworkAccessManager *HttpClient::manager() const {
  if (injected_) return nam_.data();
  return threadManager();
}

QUrl HttpClient::wireUrl(const QString &text, QString *why) {
  auto refuse = [why](const QString &reason) {
    if (why) *why = reason;
    return QUrl();
  };
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return refuse(QStringLiteral("invalid URL"));
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("https")) {
    if (scheme != QLatin1String("http")) return refuse(QStringLiteral("not an HTTP(S) URL"));
    if (!isLoopbackHost(url.host()))
      return refuse(QStringLiteral("plain HTTP is allowed to loopback only"));
  }
  // The request line is built with path-segment normalisation, which folds a leading
  // "//" into "/"; a leading "/." segment is removed by the same step, leaving "//".
  const QString path = url.path(QUrl::FullyEncoded);
  // Example: "//v1/x" becomes "/.//v1/x"; normalisation then drops "/." and the wire carries
  // "//v1/x" again.
  if (path.startsWith(QLatin1String("//")))
    url.setPath(QLatin1String("/.") + path, QUrl::StrictMode);
  return url;
}

QCoro::Task<HttpAnswer> HttpClient::send(HttpCall call) {
  HttpAnswer answer;
  // A withheld call fails before any URL check or network activity.
  if (!call.withheld.isEmpty()) {
    answer.error = call.withheld;
    co_return answer;
  }
  QString why;
  const QUrl url = wireUrl(call.url, &why);
  if (!url.isValid()) {
    answer.error = why;
    co_return answer;
  }
  QNetworkRequest request(url);
  const bool tls = url.scheme() == QLatin1String("https");
  if (const auto pinned = HostPins::addressFor(url.host(), quint16(url.port(tls ? 443 : 80)))) {
    QUrl toAddress = url;
    toAddress.setHost(pinned->toString());
    request.setUrl(toAddress);
    request.setRawHeader(
        "Host", url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1());
    request.setPeerVerifyName(url.host());
  }
  // Redirects come back as answers with their 3xx status instead of being followed, and the cookie
  // jar is neither read nor written.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // No idle connection is reused: one opened before the tunnel came up, or through it before
  // it went down, has a source address whose packets no longer get anywhere, and a request
  // sent on it waited silently for the safety net.
  request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
  // These headers are set after the pinned Host, so a caller's own Host header replaces it. One
  // bad header fails the whole call before anything is sent.
  for (const auto &[name, value] : call.headers) {
    if (hasControlBytes(value)) {
      answer.error = QStringLiteral("header %1 holds control characters").arg(name);
      co_return answer;
    }
    request.setRawHeader(name, value);
  }
  // The PEM file is read again on every HTTPS send. Its certificates are added to the system
  // roots; if the file yields none, only the system roots remain.
  if (!extraCaFile_.isEmpty() && tls) {
    const auto extra = QSslCertificate::fromPath(extraCaFile_, QSsl::Pem);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    request.setSslConfiguration(tls);
  }

  QNetworkAccessManager *nam = manager();
  // Null only when an injected manager has been destroyed, because threadManager always creates
  // one.
  if (!nam) {
    answer.error = QStringLiteral("the network manager is gone");
    co_return answer;
  }
  // A QPointer, so a reply deleted while the coroutine waits is caught at the check after the
  // await.
  QPointer<QNetworkReply> reply;
  // The method is compared case-sensitively, so "get" goes out through sendCustomRequest.
  if (call.method == "GET")
    reply = nam->get(request);
  else if (call.method == "POST")
    reply = nam->post(request, call.body);
  else
    reply = nam->sendCustomRequest(request, call.method, call.body);

  QByteArray body;
  bool tooBig = false;
  bool timedOut = false;
  // Aborts from the event loop: aborting inside a signal of the reply or of the timer would
  // resume this coroutine there and destroy the timer during its own signal.
  auto abortSoon = [&] {
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  auto refuseBody = [&] {
    if (!tooBig) abortSoon();
    tooBig = true;
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
    bool ok = false;
    // Refuses the body as soon as the headers announce too much, before any of it arrives.
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && length > kMaxBodyBytes) refuseBody();
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
    if (tooBig) return;
    // Asks for at most one byte beyond the cap. Example: with 10 bytes of room left it reads up to
    // 11, which is enough to detect an overflow without buffering more.
    body += reply->read(kMaxBodyBytes + 1 - body.size());
    if (body.size() > kMaxBodyBytes) refuseBody();
  });
  QTimer limit;
  if (call.timeLimit) {
    limit.setSingleShot(true);
    Delay::makePrecise(limit);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
      timedOut = true;
      abortSoon();
    });
    limit.start(*call.timeLimit);
  }

  co_await qCoro(reply.data()).waitForFinished();
  // Stopped first so the timer cannot fire once the reply has finished.
  limit.stop();
  if (!reply) {
    answer.error = QStringLiteral("the request was destroyed");
    co_return answer;
  }
  // The lambdas capture this frame's locals by reference, so they must not run again. deleteLater
  // keeps the reply readable for the checks below.
  reply->disconnect();
  reply->deleteLater();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The order matters: an abort also sets a transport error, so the timeout and size flags are
  // checked first to report the real reason.
  if (timedOut) {
    answer.outcome = HttpAnswer::Outcome::TimedOut;
    answer.error = QStringLiteral("Request Timed Out");
  } else if (tooBig || body.size() + reply->bytesAvailable() > kMaxBodyBytes) {
    answer.error = QStringLiteral("answer larger than %1 bytes").arg(kMaxBodyBytes);
  } else if (!status.isValid() || isTransportError(reply->error())) {
    answer.error = reply->errorString();
  } else {
    answer.outcome = HttpAnswer::Outcome::Answered;
    answer.status = status.toInt();
    answer.body = body + reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
  }
  co_return answer;
}

QString decodeByCharset(const QByteArray &body, const QByteArray &contentType) {
  const QByteArray charset = charsetOf(contentType);
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    // Only a charset Qt knows makes a valid decoder; any other falls through to Latin-1, which
    // maps every byte to a character.
    if (decoder.isValid()) return decoder.decode(body);
  }
  return QString::fromLatin1(body);
}

bool declaresJson(const QByteArray &contentType) {
  // Only the part before the first ';' is compared, in lower case, so "Application/Problem+JSON;
  // charset=utf-8" is JSON.
  const QByteArray media = contentType.split(';').value(0).trimmed().toLower();
  return media == "application/json" || media.endsWith("+json");
}
