// ApiServices against a real pellora-devnet over loopback: the wire, results, retries,
// time limits, charsets and bad answers.
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "controls/api_services.h"
#include "controls/host_pins.h"
#include "devnet_process.h"
#include "helpers/exception.h"
#include "helpers/pref.h"
#include "run_task.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {

// Passed to Delay::setSpeedup; expected pauses go through Delay::scaled so they follow the same
// factor.
constexpr double kSpeedup = 50;

// What an operation ended with: its value as text, or the error it raised.
struct Outcome {
  // Set by capture once the task ends either way; after run, false means the task did not end
  // within its limit.
  bool finished = false;
  QString value;  // "true"/"false", a number, or the text
  QString error;  // "timeout", or ConfigError's kind
};

// Gives the error-kind text the getConfig rows write after "error:"; a value outside the four
// kinds gives "?".
QString kindName(ConfigError::Kind kind) {
  switch (kind) {
    case ConfigError::Kind::BadNodeId:
      return "BadNodeId";
    case ConfigError::Kind::Transport:
      return "Transport";
    case ConfigError::Kind::StartRefused:
      return "StartRefused";
    case ConfigError::Kind::BadAnswer:
      return "BadAnswer";
  }
  return "?";
}

// Awaits the task in its own coroutine and writes into a shared Outcome, so the result outlives
// the caller's frame. Bools become "true" or "false"; other values go through QVariant's string
// conversion. A time-out counts as "timeout" only when it carries the exact text "Request Timed
// Out". Other exception types are not caught here.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome> out) {
  try {
    const T v = co_await std::move(task);
    if constexpr (std::is_same_v<T, bool>)
      out->value = v ? "true" : "false";
    else
      out->value = QVariant::fromValue(v).toString();
  } catch (const TimeOutException &e) {
    out->error = e.message() == "Request Timed Out" ? "timeout" : "timeout with a wrong text";
  } catch (const ConfigError &e) {
    out->error = kindName(e.kind());
  }
  out->finished = true;
}

// Runs an operation to its end, at most `ms` of real time.
template <typename T>
Outcome run(QCoro::Task<T> task, int ms = 30000) {
  // Shared with capture, which may still be running when the deadline passes.
  auto out = std::make_shared<Outcome>();
  // The task returned by capture is not awaited; it runs on its own and goes on from the event
  // loop that qWait spins.
  capture(std::move(task), out);
  QDeadlineTimer deadline(ms);
  while (!out->finished && !deadline.hasExpired()) QTest::qWait(5);
  // Returned as a copy, so a later write from a capture that has not finished does not change it.
  return *out;
}

// Maps the operation names used in data rows to ApiServices calls; getBalanceLoading passes true
// to getBalance. An unknown name aborts the run.
Outcome runOp(ApiServices &api, const QString &op) {
  if (op == "initSignIn") return run(api.initSignIn());
  if (op == "initInfo") return run(api.initInfo());
  if (op == "initServicesInfo") return run(api.initServicesInfo());
  if (op == "getBalance") return run(api.getBalance());
  if (op == "getBalanceLoading") return run(api.getBalance(true));
  if (op == "getConfig") return run(api.getConfig());
  if (op == "stopService") return run(api.stopService());
  if (op == "fetchIpAddress") return run(api.fetchIpAddress());
  if (op == "fetchTerms") return run(api.fetchTerms());
  qFatal("unknown operation");
}

QJsonArray rules(const QByteArray &json) { return QJsonDocument::fromJson(json).array(); }

// Reads the moment the devnet logged an entry, from its ISO text with milliseconds, as ms since
// the epoch.
qint64 msOf(const QJsonValue &entry) {
  return QDateTime::fromString(entry.toObject().value("time").toString(), Qt::ISODateWithMs)
      .toMSecsSinceEpoch();
}

// Headers are logged as [name, value] pairs and matched by name without regard to case; "-" marks
// a header that was not sent.
QString headerOf(const QJsonObject &entry, const QString &name) {
  for (const QJsonValue &h : entry.value("headers").toArray())
    if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
      return h.toArray().at(1).toString();
  return "-";
}

}  // namespace

class TstApiServices : public QObject {
  Q_OBJECT

 private:
  DevnetProcess devnet_;
  QNetworkAccessManager nam_;
  QTemporaryDir box_;
  // The id of the first node the devnet lists; read once in initTestCase and written back into the
  // preferences before each test.
  QString nodeId_;

  // An empty base means the devnet's HTTP base, with the lookup and terms paths below it; an empty
  // caFile means only the system's trust applies.
  std::unique_ptr<ApiServices> api(const QString &base = {}, const QString &caFile = {}) {
    const QString b = base.isEmpty() ? devnet_.httpBase() : base;
    return std::make_unique<ApiServices>(ApiEndpoints{b, b + "lookup/", b + "terms.md", caFile},
                                         &nam_);
  }
  QString key() const { return devnet_.demoKey(); }

 private slots:
  // Starts the devnet with 12 nodes in three countries. The node list fetched here must hold all
  // 12 and supplies nodeId_ for the later tests.
  void initTestCase() {
    Delay::setSpeedup(kSpeedup);
    runTask(Pref::initializeBoxIn(box_.path()));
    QVERIFY(devnet_.start({"--ready-after", "2", "--nodes", "12", "--countries", "DE,NL,FR"}));
    Pref::token(key());
    QCOMPARE(runOp(*api(), "initServicesInfo").value, QString("true"));
    const QJsonArray nodes = QJsonDocument::fromJson(Pref::services().toUtf8()).array();
    QCOMPARE(nodes.size(), 12);
    // toInteger reads the id without cutting it to int; the id is kept as decimal text, the form
    // Pref::nodeid stores.
    nodeId_ = QString::number(nodes[0].toObject().value("node_id").toInteger());
  }

  // Every stored value except nodeid starts as "old", so a test can see which values an operation
  // wrote and which it left alone. A non-empty depAdr also makes initInfo skip its request.
  void init() {
    QVERIFY(devnet_.reset());
    Pref::token(key());
    Pref::isLoggedIn(false);
    Pref::depAdr("old");
    Pref::balance("old");
    Pref::services("old");
    Pref::nodeid(nodeId_);
    Pref::configFetchInit(false);
    Pref::uuid("");
    Pref::serverIp("old");
    Pref::serverRegion("old");
    Pref::localIp("old");
    Pref::localRegion("old");
    Pref::termsData("old");
  }

  // Every request as it reached the server: raw path, which headers, the start body.
  void wireOfEveryRequest() {
    // Runs each operation once, in order, on one ApiServices, then compares the whole log.
    // Clearing depAdr before initInfo makes it send its account request.
    auto a = api();
    QCOMPARE(runOp(*a, "initSignIn").value, QString("200"));
    Pref::depAdr("");
    QCOMPARE(runOp(*a, "initInfo").value, QString("true"));
    QCOMPARE(runOp(*a, "initServicesInfo").value, QString("true"));
    QCOMPARE(runOp(*a, "getBalance").value, QString("true"));
    QVERIFY(runOp(*a, "getConfig").value.startsWith("[Interface]\n"));
    // getConfig stores the service's uuid, which the later info and stop paths have to carry.
    const QString id = Pref::uuid();
    QVERIFY(!id.isEmpty());
    QCOMPARE(runOp(*a, "stopService").value, QString("true"));
    QCOMPARE(runOp(*a, "fetchIpAddress").value, QString("true"));
    QCOMPARE(runOp(*a, "fetchTerms").value, QString("true"));

    // The key goes in Authorization as it is, with no scheme word; the info and stop requests
    // carry no content type.
    const QString std = " ct=application/json auth=" + key();
    const QString authOnly = " ct=- auth=" + key();
    // The first two lines come from initSignIn and initInfo; getConfig adds one start and three
    // info polls; the lookup and terms requests send neither header.
    const QStringList expected = {
        "GET //v1/accounts" + std,
        "GET //v1/accounts" + std,
        "GET //v1/services/vpn" + std,
        "GET //v1/accounts/balance" + std,
        "POST //v1/services/vpn" + std + " body={\"node_id\":" + nodeId_ +
            ",\"kind\":\"vpn\",\"subkind\":\"wg\"}",
        "GET //v1/services/" + id + "/info" + authOnly,
        "GET //v1/services/" + id + "/info" + authOnly,
        "GET //v1/services/" + id + "/info" + authOnly,
        "GET //v1/services/" + id + "/stop" + authOnly,
        "GET /lookup/ ct=- auth=-",
        "GET /terms.md ct=- auth=-",
    };
    QStringList seen;
    for (const QJsonValue &v : devnet_.log()) {
      const QJsonObject e = v.toObject();
      // The target is the raw request target as the devnet received it, doubled slashes kept.
      QString line = e.value("method").toString() + ' ' + e.value("target").toString() +
                     " ct=" + headerOf(e, "Content-Type") + " auth=" + headerOf(e, "Authorization");
      if (!e.value("body").toString().isEmpty()) line += " body=" + e.value("body").toString();
      seen << line;
    }
    QCOMPARE(seen, expected);
    // The region is stored as country and city on two lines, the same shape the getConfig rows
    // check for the server region.
    QCOMPARE(Pref::localRegion(), QString("Netherlands\nAmsterdam"));
    QCOMPARE(Pref::localIp(), QString("127.0.0.1"));
    QVERIFY(Pref::termsData().startsWith("\nThese terms"));
    QVERIFY(Pref::services().contains("\"country_iso\""));
  }

  // Pref::uuid is empty after init, so the stop path carries an empty segment. A single logged
  // request shows no retry follows.
  void stopServiceSendsAnEmptyIdToo() {
    QCOMPARE(runOp(*api(), "stopService").value, QString("true"));  // 404: gone counts
    const QJsonArray log = devnet_.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].toObject().value("target").toString(), QString("//v1/services//stop"));
  }

  // Columns: base (empty for the devnet), key (empty for the demo key), rules, the status
  // answered, login and address afterwards, "<empty>" when the key must be cleared, and the
  // requests the devnet saw. initSignIn answers 500 in every case it cannot use, even when no
  // request left the program.
  void initSignIn_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("depAdr");  // "corv1*": the account's address
    QTest::addColumn<QString>("tokenAfter");
    QTest::addColumn<int>("requests");
    const QString unknown(64, 'f');
    const QByteArray none = "[]";
    const QByteArray path = "\"path\":\"//v1/accounts\"";
    QTest::newRow("200") << ""
                         << "" << none << 200 << true << "corv1*"
                         << "" << 1;
    QTest::newRow("401 forgets the key") << "" << unknown << none << 401 << false << ""
                                         << "<empty>" << 1;
    QTest::newRow("403 stores nothing")
        << ""
        << ""
        << "[{" + path + ",\"status\":403}]" << 403 << false << "old"
        << "" << 1;
    // A 200 without a usable address still logs the user in, but answers 500 and keeps the old
    // address; the next two rows behave the same way.
    QTest::newRow("200 without deposit_address")
        << ""
        << ""
        << "[{" + path + ",\"body\":{\"x\":1}}]" << 500 << true << "old"
        << "" << 1;
    QTest::newRow("200 deposit_address not text")
        << ""
        << ""
        << "[{" + path + ",\"body\":{\"deposit_address\":5}}]" << 500 << true << "old"
        << "" << 1;
    QTest::newRow("200 not JSON") << ""
                                  << ""
                                  << "[{" + path + ",\"body\":\"<html>\"}]" << 500 << true << "old"
                                  << "" << 1;
    // A 5,000,000-byte body is over the cap; the answer is dropped and the user stays logged out.
    QTest::newRow("body over the cap")
        << ""
        << ""
        << "[{" + path + ",\"body\":\"x\",\"repeat\":5000000}]" << 500 << false << "old"
        << "" << 1;
    // Port 1 on loopback refuses the connection, so no request reaches the devnet.
    QTest::newRow("connection refused") << "http://127.0.0.1:1/"
                                        << "" << none << 500 << false << "old"
                                        << "" << 0;
    QTest::newRow("plain HTTP to a public host") << "http://192.0.2.1/"
                                                 << "" << none << 500 << false << "old"
                                                 << "" << 0;
    // A key holding CR LF must not go out, since it would add a header line; the zero count shows
    // nothing was sent.
    QTest::newRow("line break in the key")
        << ""
        << "abc\r\nX-Injected: 1" << none << 500 << false << "old"
        << "" << 0;
  }
  void initSignIn() {
    QFETCH(QString, base);
    QFETCH(QString, token);
    QFETCH(QByteArray, rules);
    // An empty token column means the demo key.
    const QString tokenBefore = token.isEmpty() ? key() : token;
    Pref::token(tokenBefore);
    QVERIFY(devnet_.addRules(::rules(rules)));

    const Outcome out = runOp(*api(base), "initSignIn");
    QVERIFY(out.finished);
    QCOMPARE(out.error, QString());
    QTEST(out.value.toInt(), "status");
    QTEST(Pref::isLoggedIn(), "loggedIn");
    QFETCH(QString, depAdr);
    // The demo account's address is only known by its prefix.
    if (depAdr == "corv1*")
      QVERIFY2(Pref::depAdr().startsWith("corv1"), qPrintable(Pref::depAdr()));
    else
      QCOMPARE(Pref::depAdr(), depAdr);
    QFETCH(QString, tokenAfter);
    // Only the 401 row clears the stored key; every other row leaves the key it started with.
    QCOMPARE(Pref::token(), tokenAfter == "<empty>" ? QString() : tokenBefore);
    QTEST(int(devnet_.log().size()), "requests");
  }

  // A stored address makes initInfo answer true without sending anything. With no address, a
  // failing account request answers false and leaves the address empty.
  void initInfoWithAnAddressSendsNothing() {
    Pref::depAdr("corv1known");
    QCOMPARE(runOp(*api(), "initInfo").value, QString("true"));
    QCOMPARE(devnet_.log().size(), 0);
    Pref::depAdr("");
    QVERIFY(devnet_.addRules(rules("[{\"path\":\"//v1/accounts\",\"status\":500}]")));
    QCOMPARE(runOp(*api(), "initInfo").value, QString("false"));
    QCOMPARE(Pref::depAdr(), QString());
  }

  // Every request hangs. The time-limited operations end in a time-out after their single request,
  // while getBalance without the loading flag tries three times and answers false instead of
  // raising.
  void timeLimit_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("requests");
    QTest::newRow("initSignIn") << "initSignIn"
                                << "timeout"
                                << "" << 1;
    QTest::newRow("initInfo") << "initInfo"
                              << "timeout"
                              << "" << 1;
    QTest::newRow("initServicesInfo") << "initServicesInfo"
                                      << "timeout"
                                      << "" << 1;
    QTest::newRow("getBalance while loading") << "getBalanceLoading"
                                              << "timeout"
                                              << "" << 1;
    QTest::newRow("getBalance retries") << "getBalance"
                                        << ""
                                        << "false" << 3;
  }
  void timeLimit() {
    QFETCH(QString, op);
    Pref::depAdr("");
    QVERIFY(devnet_.addRules(rules("[{\"path\":\"//v1/**\",\"never\":true}]")));
    auto a = api();
    a->setTimeLimit(400ms);
    const Outcome out = runOp(*a, op);
    QVERIFY(out.finished);
    QTEST(out.error, "error");
    QTEST(out.value, "value");
    QTEST(int(devnet_.log().size()), "requests");
    // An operation that ended without an answer must never store a balance.
    QCOMPARE(Pref::balance(), QString("old"));
  }

  // The limit never fires early: an answer 2 % inside it counts (a coarse timer, up to 5 %
  // early, would have called it a time-out).
  void answerJustInsideTheLimitCounts() {
    QVERIFY(devnet_.addRules(rules("[{\"path\":\"//v1/accounts/balance\",\"delayMs\":3920}]")));
    auto a = api();
    a->setTimeLimit(4000ms);
    const Outcome out = runOp(*a, "getBalanceLoading");
    QVERIFY(out.finished);
    QCOMPARE(out.error, QString());
    QCOMPARE(out.value, QString("true"));
  }

  // Attempts, and the pauses between them (lower bounds only: time never runs early).
  void retries_data() {
    // pauseMs is compared with the devnet's timestamps of successive attempts. Most reads pause 2
    // s, the stop pauses 3 s, and the balance rows assert no pause.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("pauseMs");  // expected between attempts, unscaled; 0: none asserted
    QTest::newRow("node list failing")
        << "initServicesInfo" << QByteArray("[{\"path\":\"//v1/services/vpn\",\"status\":500}]")
        << "false" << 3 << 2000;
    QTest::newRow("node list on the third attempt")
        << "initServicesInfo"
        << QByteArray("[{\"path\":\"//v1/services/vpn\",\"status\":502,\"times\":2}]") << "true"
        << 3 << 2000;
    QTest::newRow("balance status 500")
        << "getBalance" << QByteArray("[{\"path\":\"//v1/accounts/balance\",\"status\":500}]")
        << "false" << 3 << 0;
    QTest::newRow("balance unreadable")
        << "getBalance"
        << QByteArray("[{\"path\":\"//v1/accounts/balance\",\"body\":{\"balance\":\"lots\"}}]")
        << "false" << 3 << 2000;
    QTest::newRow("balance on the second attempt")
        << "getBalance"
        << QByteArray("[{\"path\":\"//v1/accounts/balance\",\"status\":503,\"times\":1}]") << "true"
        << 2 << 0;
    QTest::newRow("lookup failing")
        << "fetchIpAddress" << QByteArray("[{\"path\":\"/lookup/\",\"status\":500}]") << "false"
        << 3 << 2000;
    QTest::newRow("terms failing")
        << "fetchTerms" << QByteArray("[{\"path\":\"/terms.md\",\"status\":404}]") << "false" << 3
        << 2000;
    // Two 500 answers, then, on the third attempt, the devnet's own 404 for an unknown service,
    // which counts as stopped.
    QTest::newRow("stop until 404")
        << "stopService"
        << QByteArray("[{\"path\":\"//v1/services/*/stop\",\"status\":500,\"times\":2}]") << "true"
        << 3 << 3000;
    QTest::newRow("stop answered 200")
        << "stopService" << QByteArray("[{\"path\":\"//v1/services/*/stop\",\"status\":200}]")
        << "true" << 1 << 0;
  }
  void retries() {
    QFETCH(QString, op);
    QFETCH(QByteArray, rules);
    QFETCH(int, pauseMs);
    QVERIFY(devnet_.addRules(::rules(rules)));
    QElapsedTimer clock;
    clock.start();
    const Outcome out = runOp(*api(), op);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(out.finished);
    QTEST(out.value, "value");
    const QJsonArray log = devnet_.log();
    QTEST(int(log.size()), "requests");
    // Uses the same factor as the pauses in the code under test, so bounds here and waits there
    // scale together.
    const qint64 pause = Delay::scaled(std::chrono::milliseconds(pauseMs)).count();
    for (qsizetype i = 1; i < log.size(); ++i)
      QVERIFY2(msOf(log[i]) - msOf(log[i - 1]) >= pause * 9 / 10, "attempts closer than the pause");
    if (out.value == "false" && pauseMs)  // a pause follows the last attempt too
      QVERIFY(elapsed >= 3 * pause * 9 / 10);
    // A failed read must leave every value init stored exactly as it was.
    if (out.value == "false") {
      QCOMPARE(Pref::balance(), QString("old"));
      QCOMPARE(Pref::services(), QString("old"));
      QCOMPARE(Pref::localIp(), QString("old"));
      QCOMPARE(Pref::localRegion(), QString("old"));
      QCOMPARE(Pref::termsData(), QString("old"));
    }
  }

  // Balances arrive in units of 1e18 and are stored rounded to three decimals: 1234567000000000000
  // becomes 1.235. Numbers given as text are read too. Words, booleans, null and values beyond a
  // double are refused and leave "old".
  void balance_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("stored");  // "old": refused
    QTest::newRow("1.234567e18") << QByteArray("1234567000000000000") << "1.235";
    QTest::newRow("1.5e18") << QByteArray("1.5e18") << "1.500";
    QTest::newRow("0") << QByteArray("0") << "0.000";
    QTest::newRow("numeric text") << QByteArray("\"1500000000000000000\"") << "1.500";
    QTest::newRow("exponent text") << QByteArray("\"12.5e17\"") << "1.250";
    QTest::newRow("words") << QByteArray("\"abc\"") << "old";
    QTest::newRow("truth value") << QByteArray("true") << "old";
    QTest::newRow("missing") << QByteArray("null") << "old";
    QTest::newRow("overflowing text") << QByteArray("\"1e400\"") << "old";
  }
  void balance() {
    QFETCH(QByteArray, field);
    QFETCH(QString, stored);
    // The rule body is JSON text, so the field goes in unquoted and may itself be a quoted string.
    QJsonObject rule{{"path", "//v1/accounts/balance"},
                     {"body", QString::fromLatin1("{\"balance\":" + field + "}")}};
    QVERIFY(devnet_.addRules({rule}));
    QCOMPARE(runOp(*api(), "getBalance").value, QString(stored == "old" ? "false" : "true"));
    QCOMPARE(Pref::balance(), stored);
  }

  // An account put through the admin endpoint answers for its own key; its 2.5e18 is stored as
  // 2.500.
  void balanceOfARealAccount() {
    const QString k(64, 'b');
    QVERIFY(devnet_.putAccount({{"key", k}, {"balance", "2500000000000000000"}}));
    Pref::token(k);
    QCOMPARE(runOp(*api(), "getBalance").value, QString("true"));
    QCOMPARE(Pref::balance(), QString("2.500"));
  }

  // Columns: base, node id ("<first>" for nodeId_), rules, the result ("[Interface]*" for a config
  // prefix, an exact text, or "error:" plus a kind), the fetch flag afterwards, the counts of
  // start requests and info polls, and the stored region. Polling stops after five polls, on a
  // 404, or on a ready answer.
  void getConfig_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("nodeid");  // "<first>": the first node of the list
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("result");  // "[Interface]*", a text, or "error:Kind"
    QTest::addColumn<bool>("fetchInit");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("polls");
    QTest::addColumn<QString>("region");  // "old": untouched
    const QString first = "<first>";
    const QByteArray info = "\"path\":\"//v1/services/*/info\"";
    const QByteArray start = "\"method\":\"POST\",\"path\":\"//v1/services/vpn\"";
    // Builds an info answer that is ready at once, with a fixed config, address, country and the
    // given city.
    auto ready = [&](const char *city) {
      return "[{" + info +
             ",\"body\":{\"is_ready\":true,\"config\":\"CFG\",\"ip\":\"10.1.2.3\",\"country\":"
             "\"Germany\",\"city\":\"" +
             city + "\"}}]";
    };
    QTest::newRow("ready after two polls")
        << "" << first << QByteArray("[]") << "[Interface]*" << false << 1 << 3 << "";
    QTest::newRow("never ready in five polls")
        << "" << first << "[{" + info + ",\"body\":{\"is_ready\":false}}]"
        << "fail" << false << 1 << 5 << "old";
    // Only a JSON true counts as ready; the text "true" keeps polling until the fifth poll.
    QTest::newRow("is_ready as text is not ready")
        << "" << first << "[{" + info + ",\"body\":{\"is_ready\":\"true\"}}]"
        << "fail" << false << 1 << 5 << "old";
    QTest::newRow("service gone") << "" << first << "[{" + info + ",\"status\":404}]"
                                  << "fail" << false << 1 << 1 << "old";
    QTest::newRow("other statuses keep polling")
        << "" << first << "[{" + info + ",\"status\":503,\"times\":2}]"
        << "[Interface]*" << false << 1 << 5 << "";
    // The city goes on a second line after the country, except when it is empty or "Unknown".
    QTest::newRow("city Berlin") << "" << first << ready("Berlin") << "CFG" << false << 1 << 1
                                 << "Germany\nBerlin";
    QTest::newRow("city Unknown") << "" << first << ready("Unknown") << "CFG" << false << 1 << 1
                                  << "Germany";
    QTest::newRow("city empty") << "" << first << ready("") << "CFG" << false << 1 << 1
                                << "Germany";
    // A start answered 200 instead of 201 gives fail, with no polling.
    QTest::newRow("start answered 200")
        << "" << first << "[{" + start + ",\"status\":200,\"body\":{\"uuid\":\"x\"}}]"
        << "fail" << false << 1 << 0 << "old";
    // The StartRefused, BadAnswer and Transport rows leave configFetchInit set; the fail rows and
    // bad node ids leave it clear.
    QTest::newRow("start refused") << "" << first << "[{" + start + ",\"status\":402}]"
                                   << "error:StartRefused" << true << 1 << 0 << "old";
    QTest::newRow("start without uuid")
        << "" << first << "[{" + start + ",\"status\":201,\"body\":{\"id\":\"x\"}}]"
        << "error:BadAnswer" << true << 1 << 0 << "old";
    QTest::newRow("start answer not declared JSON")
        << "" << first
        << "[{" + start +
               ",\"status\":201,\"contentType\":\"text/plain\",\"body\":{\"uuid\":\"x\"}}]"
        << "error:BadAnswer" << true << 1 << 0 << "old";
    // A uuid of ".." would change the poll path, so it is refused as a bad answer.
    QTest::newRow("start uuid that climbs the path")
        << "" << first << "[{" + start + ",\"status\":201,\"body\":{\"uuid\":\"..\"}}]"
        << "error:BadAnswer" << true << 1 << 0 << "old";
    QTest::newRow("info not JSON")
        << "" << first << "[{" + info + ",\"contentType\":\"text/html\",\"body\":\"<p>busy</p>\"}]"
        << "error:BadAnswer" << true << 1 << 1 << "old";
    QTest::newRow("ready without config")
        << "" << first
        << "[{" + info +
               ",\"body\":{\"is_ready\":true,\"ip\":\"1\",\"country\":\"c\",\"city\":\"x\"}}]"
        << "error:BadAnswer" << true << 1 << 1 << "old";
    // Only decimal digits count as a node id; for these rows nothing is sent at all.
    QTest::newRow("node id not a number")
        << ""
        << "abc" << QByteArray("[]") << "error:BadNodeId" << false << 0 << 0 << "old";
    QTest::newRow("node id in hex")
        << ""
        << "0x1f" << QByteArray("[]") << "error:BadNodeId" << false << 0 << 0 << "old";
    QTest::newRow("node id empty")
        << ""
        << "" << QByteArray("[]") << "error:BadNodeId" << false << 0 << 0 << "old";
    // Port 1 refuses the connection before any start, which gives a transport error.
    QTest::newRow("account service unreachable")
        << "http://127.0.0.1:1/" << first << QByteArray("[]") << "error:Transport" << true << 0 << 0
        << "old";
  }
  void getConfig() {
    QFETCH(QString, base);
    QFETCH(QString, nodeid);
    QFETCH(QByteArray, rules);
    QFETCH(QString, result);
    QFETCH(QString, region);
    // "<first>" is swapped here for the id read in initTestCase, since data rows run before it is
    // at hand.
    Pref::nodeid(nodeid == "<first>" ? nodeId_ : nodeid);
    QVERIFY(devnet_.addRules(::rules(rules)));
    auto a = api(base);
    const Outcome out = runOp(*a, "getConfig");
    QVERIFY(out.finished);
    if (result.startsWith("error:")) {
      QCOMPARE(out.error, result.mid(6));
    } else {
      QCOMPARE(out.error, QString());
      if (result == "[Interface]*")
        QVERIFY2(out.value.startsWith("[Interface]\nPrivateKey = "), qPrintable(out.value));
      else
        QCOMPARE(out.value, result);
      // Only a real config is kept by the object and changes the stored server IP; fail stores
      // neither.
      if (out.value != "fail") {
        QCOMPARE(a->config(), out.value);
        QVERIFY(Pref::serverIp() != "old");
      }
    }
    QTEST(Pref::configFetchInit(), "fetchInit");
    QTEST(int(devnet_.requests("POST", QRegularExpression("^//v1/services/vpn$")).size()),
          "starts");
    QTEST(int(devnet_.requests("GET", QRegularExpression("^//v1/services/[^/]+/info$")).size()),
          "polls");
    // An empty region column means the region is not checked.
    if (!region.isEmpty()) QCOMPARE(Pref::serverRegion(), region);
    // A successful fetch stores the same uuid the object holds.
    if (out.error.isEmpty() && out.value != "fail") QCOMPARE(Pref::uuid(), a->uuid());
  }

  // Clearing configFetchInit while the service is not ready stops the poll loop early with fail,
  // before the fifth poll.
  void cancelWhilePollingGivesFail() {
    QVERIFY(devnet_.addRules(
        rules("[{\"path\":\"//v1/services/*/info\",\"body\":{\"is_ready\":false}}]")));
    auto a = api();
    auto out = std::make_shared<Outcome>();
    capture(a->getConfig(), out);
    // A stored uuid means the start has been answered and polling has begun; the operation must
    // still be running at that point.
    QTRY_VERIFY_WITH_TIMEOUT(!Pref::uuid().isEmpty() || out->finished, 10000);
    QVERIFY(!out->finished);
    Pref::configFetchInit(false);
    QTRY_VERIFY_WITH_TIMEOUT(out->finished, 10000);
    QCOMPARE(out->value, QString("fail"));
    QVERIFY(!Pref::configFetchInit());
    QVERIFY(devnet_.requests("GET", QRegularExpression("/info$")).size() < 5);
  }

  // The hook clears the flag once the answer is ready, and the result is cancel: the server IP is
  // already stored, but the config is not kept.
  void cancelAfterReadyGivesCancel() {
    auto a = api();
    a->setReadyHook([] { Pref::configFetchInit(false); });
    const Outcome out = runOp(*a, "getConfig");
    QCOMPARE(out.value, QString("cancel"));
    QVERIFY(!Pref::configFetchInit());
    QVERIFY(Pref::serverIp() != "old");
    QCOMPARE(a->config(), QString());
  }

  // The whole document has to be longer than 100 characters, counted as characters, not bytes: 8 +
  // 93 = 101 passes. The title line is dropped and the rest is kept with its line breaks.
  void terms_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    const QString title = "# Terms\n";  // 8 characters
    QTest::newRow("100 characters") << title + QString(92, 'a') << "false"
                                    << "old";
    QTest::newRow("101 characters") << title + QString(93, 'a') << "true" << QString(93, 'a');
    // 93 "ü" take 186 bytes, yet the count is 101 characters, the same as the row above.
    QTest::newRow("101 characters, more bytes")
        << title + QString(93, QChar(0x00fc)) << "true" << QString(93, QChar(0x00fc));
    QTest::newRow("100 characters, more bytes") << title + QString(92, QChar(0x00fc)) << "false"
                                                << "old";
    QTest::newRow("lines kept") << title + "a\n\nb\n" + QString(95, 'c') << "true"
                                << "a\n\nb\n" + QString(95, 'c');
  }
  void terms() {
    QFETCH(QString, document);
    QVERIFY(devnet_.addRules({QJsonObject{{"path", "/terms.md"},
                                          {"contentType", "text/markdown; charset=utf-8"},
                                          {"body", document}}}));
    QTEST(runOp(*api(), "fetchTerms").value, "value");
    QTEST(Pref::termsData(), "stored");
    // A short document is refused after one request, with no retry, unlike a failing status.
    QCOMPARE(devnet_.log().size(), 1);
  }

  // The four time-limited reads and the status poll decode by the named charset.
  void charset_data() {
    // With no charset or an unknown one, the bytes are read as Latin-1, so the UTF-8 "ü" turns
    // into two characters; a quoted charset name is still honoured.
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("depAdr");
    const QString city = QString::fromUtf8("Zürich");
    const QByteArray json = "{\"deposit_address\":\"" + city.toUtf8() + "\"}";
    const QString asLatin1 = QString::fromLatin1(city.toUtf8());
    QStringEncoder utf16("UTF-16LE");
    QTest::newRow("utf-8 named") << QByteArray("application/json; charset=utf-8") << json << city;
    QTest::newRow("none named") << QByteArray("application/json") << json << asLatin1;
    QTest::newRow("iso-8859-1 named") << QByteArray("application/json; charset=ISO-8859-1")
                                      << QByteArray("{\"deposit_address\":\"Z\xfcrich\"}") << city;
    QTest::newRow("unknown named")
        << QByteArray("application/json; charset=x-klingon") << json << asLatin1;
    // The body is the UTF-16LE encoding of the whole JSON text.
    QTest::newRow("quoted utf-16") << QByteArray("application/json; charset=\"UTF-16LE\"")
                                   << QByteArray(utf16.encode(QString::fromUtf8(json))) << city;
  }
  void charset() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    // bodyBase64 passes the devnet exact bytes through the JSON rule, including bytes that are not
    // UTF-8.
    QVERIFY(devnet_.addRules({QJsonObject{{"path", "//v1/accounts"},
                                          {"contentType", QString::fromLatin1(contentType)},
                                          {"bodyBase64", QString::fromLatin1(body.toBase64())}}}));
    QCOMPARE(runOp(*api(), "initSignIn").value, QString("200"));
    QTEST(Pref::depAdr(), "depAdr");
  }

  // The lookup is UTF-8 whatever it names, and JSON only when it says so.
  void lookup_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("region");
    const QByteArray zurich =
        QString::fromUtf8("{\"ip\":\"1.2.3.4\",\"country\":\"Schweiz\",\"city\":\"Zürich\"}")
            .toUtf8();
    QTest::newRow("json, no charset") << QByteArray("application/json") << zurich << "true"
                                      << QString::fromUtf8("Schweiz\nZürich");
    QTest::newRow("json, latin-1 named")
        << QByteArray("application/json; charset=iso-8859-1") << zurich << "true"
        << QString::fromUtf8("Schweiz\nZürich");
    // A text/plain body is not parsed, even when it holds JSON.
    QTest::newRow("not declared JSON") << QByteArray("text/plain") << zurich << "false"
                                       << "old";
    QTest::newRow("city missing") << QByteArray("application/json")
                                  << QByteArray("{\"ip\":\"1.2.3.4\",\"country\":\"Schweiz\"}")
                                  << "false"
                                  << "old";
    QTest::newRow("ip not text") << QByteArray("application/json")
                                 << QByteArray(
                                        "{\"ip\":1,\"country\":\"Schweiz\",\"city\":\"Bern\"}")
                                 << "false"
                                 << "old";
  }
  void lookup() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QVERIFY(devnet_.addRules({QJsonObject{{"path", "/lookup/"},
                                          {"contentType", QString::fromLatin1(contentType)},
                                          {"bodyBase64", QString::fromLatin1(body.toBase64())}}}));
    QTEST(runOp(*api(), "fetchIpAddress").value, "value");
    QTEST(Pref::localRegion(), "region");
  }

  // The node list is stored exactly as received, trailing blanks included. A 4,200,000-byte answer
  // is refused and keeps the list stored before.
  void servicesStoredAsReceived() {
    const QString body = QString::fromUtf8("[{\"node_id\":1,\"country\":\"Österreich\"}]  ");
    QVERIFY(devnet_.addRules({QJsonObject{{"path", "//v1/services/vpn"},
                                          {"contentType", "application/json; charset=utf-8"},
                                          {"body", body}}}));
    QCOMPARE(runOp(*api(), "initServicesInfo").value, QString("true"));
    QCOMPARE(Pref::services(), body);
    QVERIFY(devnet_.reset());
    QVERIFY(devnet_.addRules(
        rules("[{\"path\":\"//v1/services/vpn\",\"body\":\"x\",\"repeat\":4200000}]")));
    QCOMPARE(runOp(*api(), "initServicesInfo").value, QString("false"));
    QCOMPARE(Pref::services(), body);
  }

  // Only the injected CA makes the devnet's certificate trusted; without it the request fails and
  // the devnet logs nothing.
  void httpsTrustsOnlyAnInjectedCa() {
    QCOMPARE(runOp(*api(devnet_.httpsBase(), devnet_.caFile()), "initSignIn").value,
             QString("200"));
    QCOMPARE(devnet_.log().at(0).toObject().value("scheme").toString(), QString("https"));
    QCOMPARE(devnet_.log().at(0).toObject().value("target").toString(), QString("//v1/accounts"));
    QVERIFY(devnet_.reset());
    QNetworkAccessManager fresh;  // no connection left open by the trusting request
    // No CA file, so the system's trust alone has to reject the devnet's certificate.
    ApiServices distrusting(ApiEndpoints{devnet_.httpsBase(), {}, {}, {}}, &fresh);
    QCOMPARE(runOp(distrusting, "initSignIn").value, QString("500"));
    QCOMPARE(devnet_.log().size(), 0);
  }

  // A pinned name goes to its pinned address, and TLS still checks the name, not the address
  // (the certificate names localhost, 127.0.0.1 and ::1).
  void pinnedNameGoesToItsAddress_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("answered");
    QTest::newRow("pinned where the service is") << "localhost"
                                                 << "127.0.0.1" << true;
    QTest::newRow("pinned elsewhere: the pin decides") << "localhost"
                                                       << "127.0.0.2" << false;
    QTest::newRow("a name the certificate does not hold") << "api.pellora.test"
                                                          << "127.0.0.1" << false;
  }
  void pinnedNameGoesToItsAddress() {
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, answered);
    const quint16 port = devnet_.httpsPort();
    // HostPins is set for the whole process, so it is cleared right after the request, before any
    // check can end the test early.
    HostPins::set({{name, QHostAddress(address), port}});
    QNetworkAccessManager fresh;
    const QString base = QStringLiteral("https://%1:%2/").arg(name).arg(port);
    ApiServices pinned(ApiEndpoints{base, {}, {}, devnet_.caFile()}, &fresh);
    const QString status = runOp(pinned, "initSignIn").value;
    HostPins::set({});
    QCOMPARE(status, answered ? QString("200") : QString("500"));
    const QJsonArray log = devnet_.log();
    QCOMPARE(log.size(), answered ? 1 : 0);
    // The Host header carries the name and port, not the pinned address.
    if (answered) QCOMPARE(headerOf(log[0].toObject(), "Host"), name + ':' + QString::number(port));
  }

  // The ApiServices is destroyed while its lookup waits 100 ms on the server; the operation must
  // still finish and answer true.
  void anObjectMayGoWhileItsOperationRuns() {
    QVERIFY(devnet_.addRules(rules("[{\"path\":\"/lookup/\",\"delayMs\":100}]")));
    auto out = std::make_shared<Outcome>();
    {
      auto a = api();
      capture(a->fetchIpAddress(), out);
    }
    QTRY_VERIFY_WITH_TIMEOUT(out->finished, 10000);
    QCOMPARE(out->value, QString("true"));
  }

  // Stops the devnet before the test object and its network manager are destroyed.
  void cleanupTestCase() { devnet_.stop(); }
};

// Runs without a GUI application; only the core event loop and the network are needed.
QTEST_GUILESS_MAIN(TstApiServices)
#include "tst_api_services.moc"
