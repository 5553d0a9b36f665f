/*
 * Holds the shared state of the road tests. load reads the network description the launcher passes
 * in. Every address, port and the interface name come from that object, so load must succeed
 * before any other call. startHelper runs pellora-tunneld with its socket, state and log in the
 * fixture's temporary folder. It waits for the helper to answer, then calls makeChannel to open
 * the plug-in channel. The admin calls talk to the simulator over plain HTTP to create accounts,
 * script answers and read the request log.
 */
#include "road_fixture.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "../common/run_task.h"
#include "build_settings.h"
#include "road_launcher.h"

namespace {
// Runs in the child before exec. The kernel then sends the helper SIGTERM when its parent dies, so
// a killed test does not leave the helper running.
void diesWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
}  // namespace

bool RoadFixture::load() {
  devnet_ = road::networkFromEnvironment();
  // Fails outside the client namespace, where the variable is unset, or when no temporary folder
  // could be made.
  if (devnet_.isEmpty() || !dir_.isValid()) return false;
  // With prefix r123 the interface is r123-tun.
  interface_ = devnet_.value("network").toObject().value("prefix").toString() + "-tun";
  return true;
}

QJsonObject RoadFixture::node(int k) const {
  // Nodes are numbered from 1. A k outside the list makes at() return undefined, which gives an
  // empty object.
  return devnet_.value("network").toObject().value("nodes").toArray().at(k - 1).toObject();
}

ApiEndpoints RoadFixture::endpoints() const {
  const QString base =
      QStringLiteral("https://%2.pellora.test:%1/").arg(devnet_.value("https").toInt());
  return ApiEndpoints{base.arg("api"), base.arg("lookup") + "lookup/",
                      base.arg("terms") + "terms.md", devnet_.value("caFile").toString()};
}

QString RoadFixture::adminEntry() const {
  return QStringLiteral("%1:%2")
      .arg(devnet_.value("host").toString())
      .arg(devnet_.value("admin").toInt());
}

bool RoadFixture::startHelper() {
  const QString socket = dir_.filePath(QStringLiteral("tunnel.sock"));
  helper_ = std::make_unique<QProcess>();
  // Both streams append to one log file, so it keeps the output of every helper run in this
  // fixture's folder.
  helper_->setStandardOutputFile(helperLog(), QIODevice::Append);
  helper_->setStandardErrorFile(helperLog(), QIODevice::Append);
  helper_->setChildProcessModifier(diesWithParent);
  // The namespace's own helper: state in our folder, resolvers written to the namespace's
  // /etc/resolv.conf (bind-mounted, never the machine's).
  helper_->start(PELLORA_TUNNELD_PATH,
                 {"--socket", socket, "--interface", interface_, "--state-file", statePath(),
                  "--dns", "file", "--resolv-conf", "/etc/resolv.conf", "--group", "nogroup",
                  "--table", kTable, "--fwmark", kTable, "--poll-interval", "100"});
  if (!helper_->waitForStarted(5000)) return false;
  // Ready once it answers: it undoes an earlier run's leftovers before it listens.
  const QByteArray hello =
      QByteArray("{\"channel\":\"") + BuildSettings::kPluginId + "/wgstage\"}\n";
  QDeadlineTimer deadline(15000);
  bool answered = false;
  // Each attempt uses a new socket, so a refused connection made before the helper listens is
  // retried until the 15 s deadline. If the helper exits in the meantime, the wait ends at once.
  while (!answered && !deadline.hasExpired()) {
    QLocalSocket probe;
    probe.connectToServer(socket);
    if (probe.waitForConnected(200)) {
      probe.write(hello);
      // Only a reply line containing "ok" counts; any other answer leads to another attempt.
      answered = probe.waitForReadyRead(5000) && probe.readLine().contains("\"ok\"");
    } else if (helper_->waitForFinished(50)) {
      return false;
    }
  }
  return answered && makeChannel();
}

bool RoadFixture::makeChannel() {
  channel_ = std::make_unique<TunnelPluginChannel>(dir_.filePath(QStringLiteral("tunnel.sock")),
                                                   QString::fromUtf8(BuildSettings::kPluginId));
  channel_->setCallTimeout(std::chrono::seconds(20));
  channel_->setStageRetryInterval(std::chrono::milliseconds(2000));
  channel_->listenToStages();
  // Waits up to 10 s for the stage stream to open before initialize is sent. An exception from
  // initialize becomes false.
  if (!QTest::qWaitFor([&] { return channel_->isStageStreamOpen(); }, 10000)) return false;
  try {
    runTask(channel_->initialize(QStringLiteral("Pellora Wireguard Service")));
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

void RoadFixture::stopHelper() {
  // The channel is released first, before the helper is stopped.
  channel_.reset();
  if (!helper_ || helper_->state() == QProcess::NotRunning) return;
  // SIGTERM gives the helper up to 15 s to stop the tunnel it may still hold; only after that is
  // it killed.
  helper_->terminate();
  if (!helper_->waitForFinished(15000)) {
    helper_->kill();
    helper_->waitForFinished(5000);
  }
}

QJsonObject RoadFixture::admin(const QByteArray &method, const QString &path,
                               const QByteArray &body) const {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2%3")
                                   .arg(devnet_.value("host").toString())
                                   .arg(devnet_.value("admin").toInt())
                                   .arg(path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
  QSignalSpy done(reply.get(), &QNetworkReply::finished);
  // A reply that does not finish within 10 s gives an empty object. Its missing status reads as 0,
  // which the callers treat as failure.
  if (!done.wait(10000)) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
  // An array body, such as the log, is wrapped under "items" and gets no status.
  if (doc.isArray()) return QJsonObject{{"items", doc.array()}};
  QJsonObject o = doc.object();
  o.insert("status", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
  return o;
}

bool RoadFixture::createAccount(const QString &key, const QString &balance) {
  const QJsonObject answer = admin("POST", "/accounts",
                                   QJsonDocument(QJsonObject{{"key", key}, {"balance", balance}})
                                       .toJson(QJsonDocument::Compact));
  // Dividing by 100 accepts every 2xx code; for example, 201 gives 2.
  return answer.value("status").toInt() / 100 == 2;
}

bool RoadFixture::addRules(const QJsonArray &rules) {
  return admin("POST", "/rules", QJsonDocument(rules).toJson(QJsonDocument::Compact))
                 .value("status")
                 .toInt() /
             100 ==
         2;
}

void RoadFixture::clearRules() { admin("DELETE", "/rules", {}); }

QJsonArray RoadFixture::log() const { return admin("GET", "/log", {}).value("items").toArray(); }

int RoadFixture::countRequests(const QString &method, const QString &pattern) const {
  // The pattern may match anywhere in the path unless it is anchored; the tests anchor theirs with
  // ^ and $.
  const QRegularExpression re(pattern);
  int n = 0;
  for (const QJsonValue &v : log()) {
    const QJsonObject o = v.toObject();
    if (o.value("method").toString() == method && re.match(o.value("path").toString()).hasMatch())
      ++n;
  }
  return n;
}

QString RoadFixture::randomKey() {
  QString key;
  for (int i = 0; i < 64; ++i)
    key += QLatin1Char("0123456789abcdef"[QRandomGenerator::global()->bounded(16)]);
  return key;
}
