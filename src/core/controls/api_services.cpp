/*
 * Talks to the account service, the address lookup and the terms host through one HttpClient, and
 * stores results in Pref. Each operation first copies the shared State pointer into its coroutine,
 * so the client, token and endpoints stay alive after the ApiServices object is gone. Requests are
 * built by standardCall, authorizedCall or plainCall, which set the URL, headers and time limit.
 * getConfig starts a service and polls it, using the Pref flag configFetchInit as a cancel signal
 * that others may clear. stopService later stops the service whose id getConfig stored in Pref.
 */
#include "controls/api_services.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <optional>

#include "controls/http_client.h"
#include "helpers/exception.h"
#include "helpers/pref.h"
#include "util/delay.h"

using namespace std::chrono_literals;

// Shared by the object and every running operation. Account operations reload token (and
// stopService reloads uuid) from Pref at their start, so they follow the latest sign-in.
struct ApiServices::State {
  State(ApiEndpoints e, QNetworkAccessManager *nam)
      : endpoints(std::move(e)), http(nam, endpoints.extraCaFile) {}
  ApiEndpoints endpoints;
  HttpClient http;
  // Used only by the four time-limited reads; start, poll, stop and plain requests use
  // kSafetyLimit.
  std::chrono::milliseconds timeLimit = 7s;
  std::function<void()> readyHook;
  QString config;
  QString uuid;
  QString token;
};

namespace {

// Requests the account service may leave unanswered have no limit of their own; this
// only keeps a silent peer from holding an operation forever.
constexpr std::chrono::milliseconds kSafetyLimit = 120s;
// With kPolls at 5 and a 2 s pause before each poll, a service that never turns ready costs 10 s
// of pauses plus the requests' own time before getConfig gives up.
constexpr auto kRetryPause = 2s;
constexpr auto kStopPause = 3s;
constexpr int kAttempts = 3;
constexpr int kPolls = 5;

using State = ApiServices::State;

QString accountUrl(const State &s, const QString &path) { return s.endpoints.apiBaseUrl + path; }

// Percent-encoding keeps a '/' or '?' inside one path segment; for example, id "a/b" with "stop"
// gives "/v1/services/a%2Fb/stop".
QString servicePath(const QString &id, const char *action) {
  return QStringLiteral("/v1/services/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
         QLatin1Char('/') + QLatin1String(action);
}

// A request without the key would be refused and sign the user out: while the credential
// store cannot tell the key, account requests are not sent at all.
void withholdWithoutKey(HttpCall &call) {
  if (Pref::apiKeyUnreadable())
    call.withheld = QStringLiteral("the API key could not be read from the credential store");
}

// Content-Type and Authorization: requests that carry a body or read the account.
HttpCall standardCall(const State &s, const QString &path, std::chrono::milliseconds limit) {
  HttpCall call;
  call.url = accountUrl(s, path);
  // The token is sent as the Authorization value as it stands, with no scheme prefix.
  call.headers = {{"Content-Type", "application/json"}, {"Authorization", s.token.toUtf8()}};
  call.timeLimit = limit;
  withholdWithoutKey(call);
  return call;
}

// Authorization alone: the status poll and the stop request.
HttpCall authorizedCall(const State &s, const QString &path) {
  HttpCall call;
  call.url = accountUrl(s, path);
  call.headers = {{"Authorization", s.token.toUtf8()}};
  call.timeLimit = kSafetyLimit;
  withholdWithoutKey(call);
  return call;
}

// Calls to the address lookup and the terms host carry no token, and withholdWithoutKey is never
// applied to them.
HttpCall plainCall(const QString &url) {
  HttpCall call;
  call.url = url;
  call.timeLimit = kSafetyLimit;
  return call;
}

// Anything but a well-formed JSON object, including an array, yields nullopt.
std::optional<QJsonObject> jsonObject(const QString &text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// The answer of a time-limited read or of the status poll, by its declared charset.
std::optional<QJsonObject> charsetJson(const HttpAnswer &a) {
  return jsonObject(decodeByCharset(a.body, a.contentType));
}

// The start request, the lookup and the terms: UTF-8, JSON only when declared so.
std::optional<QJsonObject> utf8Json(const HttpAnswer &a) {
  if (!declaresJson(a.contentType)) return std::nullopt;
  return jsonObject(QString::fromUtf8(a.body));
}

// A missing object, a missing key and a non-string value all yield nullopt, and every caller
// treats that as an unusable answer.
std::optional<QString> textField(const std::optional<QJsonObject> &object, const char *key) {
  if (!object) return std::nullopt;
  const QJsonValue v = object->value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<qint64> decimalNodeId(const QString &text) {
  // Leading '+', spaces and hex are refused. The 19-digit cap still lets "9999999999999999999"
  // through, so toLongLong's overflow check is needed as well.
  static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,19}$"));
  if (!decimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 id = text.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A service id goes into the request path; refuse what would change the path's shape.
bool usableServiceId(const QString &id) {
  // Percent-encoding leaves dots as they are, so "." or ".." would turn "/v1/services/../stop"
  // into a step to a parent path.
  return !id.isEmpty() && id.size() <= 256 && id != QLatin1String(".") && id != QLatin1String("..");
}

}  // namespace

namespace {
// Built on first use. setProgramDefaults overwrites this one copy, but objects made earlier keep
// the copy their constructor took.
ApiEndpoints &programEndpoints() {
  static ApiEndpoints endpoints;
  return endpoints;
}
}  // namespace

const ApiEndpoints &ApiEndpoints::programDefaults() { return programEndpoints(); }
void ApiEndpoints::setProgramDefaults(const ApiEndpoints &endpoints) {
  programEndpoints() = endpoints;
}

ApiServices::ApiServices(ApiEndpoints endpoints, QNetworkAccessManager *nam)
    : state_(std::make_shared<State>(std::move(endpoints), nam)) {}

ApiServices::~ApiServices() = default;

const ApiEndpoints &ApiServices::endpoints() const { return state_->endpoints; }

void ApiServices::setTimeLimit(std::chrono::milliseconds limit) { state_->timeLimit = limit; }
void ApiServices::setReadyHook(std::function<void()> hook) { state_->readyHook = std::move(hook); }
QString ApiServices::config() const { return state_->config; }
QString ApiServices::uuid() const { return state_->uuid; }
QString ApiServices::token() const { return state_->token; }

// Example: "1500000000000000000" is 1.5e18, times 1e-18 is 1.5, printed as "1.500". Text that is
// not a number, infinity or NaN yields empty.
QString ApiServices::formatBalance(const QString &raw) {
  bool ok = false;
  const double units = raw.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(units)) return {};
  return QString::number(units * 1e-18, 'f', 3);
}

QString ApiServices::regionText(const QString &country, const QString &city) {
  if (city.isEmpty() || city == QLatin1String("Unknown")) return country;
  return country + QLatin1Char('\n') + city;
}

QCoro::Task<int> ApiServices::initSignIn() {
  auto s = state_;
  s->token = Pref::token();
  const HttpAnswer a =
      co_await s->http.send(standardCall(*s, QStringLiteral("/v1/accounts"), s->timeLimit));
  // Only a timeout throws. Any other transport failure returns 500.
  if (a.timedOut()) throw TimeOutException();
  if (!a.answered()) co_return 500;
  // A 200 marks the user signed in before the body is read. A body without a string
  // deposit_address then still returns 500.
  if (a.status == 200) {
    Pref::isLoggedIn(true);
    const auto address = textField(charsetJson(a), "deposit_address");
    if (!address) co_return 500;
    Pref::depAdr(*address);
    co_return 200;
  }
  // 401 clears the token, the deposit address and the sign-in flag. Any other status is returned
  // without touching Pref.
  if (a.status == 401) {
    Pref::depAdr({});
    Pref::token({});
    Pref::isLoggedIn(false);
  }
  co_return a.status;
}

QCoro::Task<bool> ApiServices::initInfo() {
  auto s = state_;
  s->token = Pref::token();
  // A stored deposit address ends the call without any request.
  if (!Pref::depAdr().isEmpty()) co_return true;
  const HttpAnswer a =
      co_await s->http.send(standardCall(*s, QStringLiteral("/v1/accounts"), s->timeLimit));
  if (a.timedOut()) throw TimeOutException();
  if (!a.answered()) co_return false;
  // Checked again because the address may have been stored while the request waited. In that case
  // any answered status counts as success.
  if (Pref::depAdr().isEmpty()) {
    if (a.status != 200) co_return false;
    const auto address = textField(charsetJson(a), "deposit_address");
    if (!address) co_return false;
    Pref::depAdr(*address);
  }
  co_return true;
}

QCoro::Task<bool> ApiServices::initServicesInfo() {
  auto s = state_;
  s->token = Pref::token();
  // Every failed attempt pauses 2 s, the last one included, so three failures take the requests'
  // own time plus 6 s. A timeout ends the loop at once by throwing.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const HttpAnswer a =
        co_await s->http.send(standardCall(*s, QStringLiteral("/v1/services/vpn"), s->timeLimit));
    if (a.timedOut()) throw TimeOutException();
    if (a.answered() && a.status == 200) {
      Pref::services(decodeByCharset(a.body, a.contentType));
      co_return true;
    }
    co_await Delay::wait(kRetryPause);
  }
  co_return false;
}

QCoro::Task<bool> ApiServices::getBalance(bool isLoading) {
  auto s = state_;
  s->token = Pref::token();
  // Here a non-200 answer, or a timeout when not loading, retries at once with no pause. Only an
  // unanswered request or an unusable balance waits 2 s.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const HttpAnswer a = co_await s->http.send(
        standardCall(*s, QStringLiteral("/v1/accounts/balance"), s->timeLimit));
    if (a.timedOut()) {
      if (isLoading) throw TimeOutException();
      continue;
    }
    if (a.answered() && a.status != 200) continue;
    QString formatted;
    if (a.answered()) {
      const auto object = charsetJson(a);
      const QJsonValue field = object ? object->value(QLatin1String("balance")) : QJsonValue();
      // A numeric balance goes back to text with 17 significant digits, enough for a double to
      // read back unchanged. A string balance is parsed from its own text.
      if (field.isDouble())
        formatted = formatBalance(QString::number(field.toDouble(), 'g', 17));
      else if (field.isString())
        formatted = formatBalance(field.toString());
    }
    if (formatted.isEmpty()) {
      co_await Delay::wait(kRetryPause);
      continue;
    }
    Pref::balance(formatted);
    co_return true;
  }
  co_return false;
}

QCoro::Task<QString> ApiServices::getConfig() {
  auto s = state_;
  s->token = Pref::token();
  const QString nodeText = Pref::nodeid();
  // The id goes into the JSON body unquoted, so only a checked integer may reach it.
  const auto nodeId = decimalNodeId(nodeText);
  if (!nodeId)
    throw ConfigError(ConfigError::Kind::BadNodeId,
                      QStringLiteral("node id \"%1\" is not a decimal integer").arg(nodeText));
  // Set true for a start under way. Clearing it during the polls turns the result into "fail", or
  // into "cancel" once the service is ready.
  Pref::configFetchInit(true);

  HttpCall start = standardCall(*s, QStringLiteral("/v1/services/vpn"), kSafetyLimit);
  start.method = "POST";
  start.body =
      "{\"node_id\":" + QByteArray::number(*nodeId) + ",\"kind\":\"vpn\",\"subkind\":\"wg\"}";
  const HttpAnswer started = co_await s->http.send(start);
  if (!started.answered())
    throw ConfigError(ConfigError::Kind::Transport, QStringLiteral("start: ") + started.error);
  if (started.status < 200 || started.status > 299)
    throw ConfigError(ConfigError::Kind::StartRefused,
                      QStringLiteral("start refused with status %1").arg(started.status),
                      started.status);
  // A 2xx other than 201 is neither an error nor a started service: the flag is cleared and "fail"
  // is returned.
  if (started.status != 201) {
    Pref::configFetchInit(false);
    co_return QStringLiteral("fail");
  }
  const auto id = textField(utf8Json(started), "uuid");
  if (!id || !usableServiceId(*id))
    throw ConfigError(ConfigError::Kind::BadAnswer, QStringLiteral("start: no usable \"uuid\""));
  // Stored before polling, so stopService reads this id from Pref even when polling fails or is
  // cancelled.
  s->uuid = *id;
  Pref::uuid(*id);

  for (int poll = 0; poll < kPolls; ++poll) {
    co_await Delay::wait(kRetryPause);
    const HttpAnswer a = co_await s->http.send(authorizedCall(*s, servicePath(*id, "info")));
    if (!a.answered())
      throw ConfigError(ConfigError::Kind::Transport, QStringLiteral("info: ") + a.error);
    // Checked on each answered poll before its status is looked at. A cancel during the request
    // yields "fail", even if the service has just become ready.
    if (!Pref::configFetchInit()) co_return QStringLiteral("fail");
    if (a.status == 404) {
      Pref::configFetchInit(false);
      co_return QStringLiteral("fail");
    }
    // Any other status, or a service not ready yet, just polls again. is_ready must be the JSON
    // value true; a string or a number does not count.
    if (a.status != 200) continue;
    const auto info = charsetJson(a);
    if (!info)
      throw ConfigError(ConfigError::Kind::BadAnswer, QStringLiteral("info: not a JSON object"));
    if (info->value(QLatin1String("is_ready")) != QJsonValue(true)) continue;
    const auto config = textField(info, "config");
    const auto ip = textField(info, "ip");
    const auto country = textField(info, "country");
    const auto city = textField(info, "city");
    if (!config || !ip || !country || !city)
      throw ConfigError(ConfigError::Kind::BadAnswer,
                        QStringLiteral("info: a ready service lacks config, ip, country or city"));
    // Address and region are stored before the last cancel check, so they are set even when the
    // result is "cancel".
    Pref::serverRegion(regionText(*country, *city));
    Pref::serverIp(*ip);
    if (const auto hook = s->readyHook) hook();
    if (!Pref::configFetchInit()) co_return QStringLiteral("cancel");
    Pref::configFetchInit(false);
    s->config = *config;
    co_return *config;
  }
  // Reached after five polls without a ready service.
  Pref::configFetchInit(false);
  co_return QStringLiteral("fail");
}

QCoro::Task<bool> ApiServices::stopService() {
  auto s = state_;
  // Token and id are read after the 3 s pause, so the request uses what Pref holds by then.
  co_await Delay::wait(kStopPause);
  s->token = Pref::token();
  s->uuid = Pref::uuid();
  if (Pref::apiKeyUnreadable()) co_return false;  // nothing could be sent, ever
  // There is no attempt count: the loop ends only on 200 or 404, or when the client stops being
  // usable, with a 3 s pause between tries.
  while (s->http.usable()) {
    const HttpAnswer a = co_await s->http.send(authorizedCall(*s, servicePath(s->uuid, "stop")));
    if (a.answered() && (a.status == 200 || a.status == 404)) co_return true;
    co_await Delay::wait(kStopPause);
  }
  co_return false;
}

QCoro::Task<bool> ApiServices::fetchIpAddress() {
  auto s = state_;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const HttpAnswer a = co_await s->http.send(plainCall(s->endpoints.ipLookupUrl));
    if (a.answered() && a.status == 200) {
      const auto object = utf8Json(a);
      const auto ip = textField(object, "ip");
      const auto country = textField(object, "country");
      const auto city = textField(object, "city");
      // All three fields are needed. Otherwise the attempt counts as failed and pauses like a
      // transport error.
      if (ip && country && city) {
        Pref::localIp(*ip);
        Pref::localRegion(regionText(*country, *city));
        co_return true;
      }
    }
    co_await Delay::wait(kRetryPause);
  }
  co_return false;
}

QCoro::Task<bool> ApiServices::fetchTerms() {
  auto s = state_;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const HttpAnswer a = co_await s->http.send(plainCall(s->endpoints.termsUrl));
    if (a.answered() && a.status == 200) {
      const QString text = QString::fromUtf8(a.body);
      // A body of 100 characters or fewer ends the call at once with false, without further
      // attempts.
      if (text.size() <= 100) co_return false;
      QStringList lines = text.split(QLatin1Char('\n'));
      // Drops the title line. A body without any newline leaves the stored terms empty.
      lines.removeFirst();
      Pref::termsData(lines.join(QLatin1Char('\n')));
      co_return true;
    }
    co_await Delay::wait(kRetryPause);
  }
  co_return false;
}
