// A pellora-devnet started for a test on free loopback ports, and its admin endpoint.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Owns one devnet child process, the temporary directory its CA file is written to, and the JSON
// of the ready line it printed; destruction stops the process.
class DevnetProcess {
 public:
  ~DevnetProcess() { stop(); }

  // Starts it and waits (at most 15 s) for its ready line. False on failure.
  bool start(const QStringList &extraArgs = {}) {
    // PELLORA_DEVNET_BINARY is a string macro naming the program to run.
    process_.setProgram(QStringLiteral(PELLORA_DEVNET_BINARY));
    // Port 0 for each listener lets the system pick a free port; the ports it picked come back in
    // the ready line.
    process_.setArguments(QStringList{"--port", "0", "--https-port", "0", "--admin-port", "0",
                                      "--ca-file", dir_.filePath("ca.pem")} +
                          extraArgs);
    // Standard error goes to the test's own error output, so only standard output is searched for
    // the ready line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(15000);
    QByteArray out;
    // Reads in 200 ms slices until the ready line shows up, the 15 s deadline passes, or the
    // process stops. All output so far is split again on each round.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
      process_.waitForReadyRead(200);
      out += process_.readAllStandardOutput();
      for (const QByteArray &line : out.split('\n')) {
        if (!line.startsWith("pellora-devnet ready ")) continue;
        // 21 is the length of "pellora-devnet ready ", so what follows is the JSON object with the
        // ports, CA file and demo key.
        ready_ = QJsonDocument::fromJson(line.mid(21)).object();
        return true;
      }
    }
    return false;
  }

  void stop() {
    // Asks the process to end first and kills it only after 5 s; the last wait collects the killed
    // process.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }

  int httpPort() const { return ready_.value("http").toInt(); }
  int httpsPort() const { return ready_.value("https").toInt(); }
  QString caFile() const { return ready_.value("caFile").toString(); }
  QString demoKey() const { return ready_.value("demoKey").toString(); }
  QString httpBase() const { return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort()); }
  QString httpsBase() const { return QStringLiteral("https://127.0.0.1:%1/").arg(httpsPort()); }

  // Admin calls; an invalid document when the admin port did not answer within 5 s.
  QJsonDocument admin(const QByteArray &method, const QString &path, const QByteArray &body = {}) {
    // The admin port also comes from the ready line; `path` is appended right after the port, so
    // it has to start with a slash.
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(ready_.value("admin").toInt()).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam_.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends when the reply finishes or after 5 s, whichever comes first. An unfinished
    // reply gives an invalid document and is aborted.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonDocument doc =
        reply->isFinished() ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
    reply->abort();
    reply->deleteLater();
    return doc;
  }
  // Answers false unless the admin reply holds "ok": true, which includes a reply that never
  // arrived.
  bool reset() { return admin("POST", "/reset").object().value("ok").toBool(); }
  bool addRules(const QJsonArray &rules) {
    return admin("POST", "/rules", QJsonDocument(rules).toJson()).object().value("ok").toBool();
  }
  bool putAccount(const QJsonObject &account) {
    return admin("POST", "/accounts", QJsonDocument(account).toJson())
        .object()
        .value("ok")
        .toBool();
  }
  QJsonArray log() { return admin("GET", "/log").array(); }
  // Requests of the log whose raw path matches `pattern`.
  QJsonArray requests(const QString &method, const QRegularExpression &pattern) {
    QJsonArray out;
    for (const QJsonValue &v : log()) {
      const QJsonObject o = v.toObject();
      if (o.value("method").toString() == method &&
          pattern.match(o.value("path").toString()).hasMatch())
        out.append(o);
    }
    return out;
  }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QJsonObject ready_;
  QNetworkAccessManager nam_;
};
