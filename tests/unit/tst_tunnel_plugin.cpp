/*
 * Checks the client side of the tunnel helper. TunnelPluginChannel connects to a FakeTunnelHelper
 * at a socket path, sending newline-ended JSON requests with ids counting from 1 on a "wgcontrol"
 * channel. It receives pushed stage events on a separate "wgstage" channel. runTask drives each
 * coroutine to its end, and errorCodeOf turns a thrown TunnelPluginError into its code, so fault
 * rows compare as text. The stage and reachable-host decoders are checked on their own before the
 * channel tests.
 */
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "fake_tunnel_helper.h"
#include "run_task.h"
#include "tunnel_plugin/line_connection.h"
#include "tunnel_plugin/protection_state.h"
#include "tunnel_plugin/tunnel_plugin.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "tunnel_plugin/tunnel_plugin_error.h"
#include "tunnel_plugin/vpn_stage.h"

namespace {
// Echoes the request's id so the channel can match the answer to its call. tail supplies the
// result or error member, and the newline ends the line the channel reads.
QByteArray answerWith(const QJsonObject &request, const QByteArray &tail) {
  return "{\"id\":" + QByteArray::number(request.value("id").toInteger()) + "," + tail + "}\n";
}

// The code of the error a call ended with, or "" when it succeeded.
template <typename T>
QString errorCodeOf(QCoro::Task<T> task) {
  // Only TunnelPluginError is caught; any other exception propagates and fails the test rather
  // than being read as a code.
  try {
    runTask(std::move(task));
    return {};
  } catch (const TunnelPluginError &error) {
    return error.code();
  }
}
}  // namespace

class TstTunnelPlugin : public QObject {
  Q_OBJECT

 private slots:
  // Enum values are fixed numbers, connected 0 through exiting 10, and all eleven codes round-trip
  // through vpnStageFromCode. Codes differ from enum names, for example waitingConnection is
  // "wait_connection" and preparing is "prepare", while the text form is "VpnStage." plus the
  // name.
  void stagesHaveTheirCodesAndTextsInOrder() {
    QCOMPARE(int(VpnStage::connected), 0);
    QCOMPARE(int(VpnStage::exiting), 10);
    QCOMPARE(vpnStageCode(VpnStage::waitingConnection), QString("wait_connection"));
    QCOMPARE(vpnStageCode(VpnStage::noConnection), QString("no_connection"));
    QCOMPARE(vpnStageCode(VpnStage::preparing), QString("prepare"));
    QCOMPARE(vpnStageText(VpnStage::waitingConnection), QString("VpnStage.waitingConnection"));
    QCOMPARE(vpnStageText(VpnStage::preparing), QString("VpnStage.preparing"));
    for (int i = 0; i <= int(VpnStage::exiting); ++i) {
      QCOMPARE(vpnStageFromCode(vpnStageCode(VpnStage(i))), std::optional(VpnStage(i)));
    }
  }

  // Polled answers and pushed events fall back differently. An unknown, empty, non-text or wrongly
  // cased value decodes to disconnected when polled but to noConnection as an event. "denied" is
  // kept when polled but becomes disconnected as an event. Only exact codes match, so the names
  // "waitingConnection" and "preparing" count as unknown.
  void decodings_data() {
    QTest::addColumn<QJsonValue>("text");
    QTest::addColumn<VpnStage>("polled");
    QTest::addColumn<VpnStage>("event");
    QTest::newRow("code") << QJsonValue("wait_connection") << VpnStage::waitingConnection
                          << VpnStage::waitingConnection;
    QTest::newRow("name, not code")
        << QJsonValue("waitingConnection") << VpnStage::disconnected << VpnStage::noConnection;
    QTest::newRow("prepare") << QJsonValue("prepare") << VpnStage::preparing << VpnStage::preparing;
    QTest::newRow("preparing") << QJsonValue("preparing") << VpnStage::disconnected
                               << VpnStage::noConnection;
    QTest::newRow("denied") << QJsonValue("denied") << VpnStage::denied << VpnStage::disconnected;
    QTest::newRow("nothing") << QJsonValue() << VpnStage::disconnected << VpnStage::noConnection;
    QTest::newRow("empty") << QJsonValue("") << VpnStage::disconnected << VpnStage::noConnection;
    QTest::newRow("not a text") << QJsonValue(3) << VpnStage::disconnected
                                << VpnStage::noConnection;
    QTest::newRow("case differs") << QJsonValue("Connected") << VpnStage::disconnected
                                  << VpnStage::noConnection;
  }

  void decodings() {
    QFETCH(QJsonValue, text);
    QFETCH(VpnStage, polled);
    QFETCH(VpnStage, event);
    QCOMPARE(decodePolledStage(text), polled);
    QCOMPARE(decodeStageEvent(text), event);
  }

  // What the helper says is outside input like any other.
  void pinsFromTheHelper() {
    // Entries are kept, in input order, only with a proper host name, a parsable address and a
    // usable port. An IP-literal name, a name with a space, an unparsable address, port 70000, a
    // missing port and non-object entries are all dropped.
    const auto pins = decodeReachable(QJsonDocument::fromJson(R"([
      {"name": "api.example", "address": "192.0.2.7", "port": 443},
      {"name": "lookup.example", "address": "2001:db8::1", "port": 8443},
      {"name": "192.0.2.8", "address": "192.0.2.8", "port": 443},
      {"name": "bad name", "address": "192.0.2.9", "port": 443},
      {"name": "x.example", "address": "not an address", "port": 443},
      {"name": "y.example", "address": "192.0.2.10", "port": 70000},
      {"name": "z.example", "address": "192.0.2.11"},
      "text", 7
    ])")
                                          .array());
    QCOMPARE(pins, (QList<PinnedHost>{{"api.example", QHostAddress("192.0.2.7"), 443},
                                      {"lookup.example", QHostAddress("2001:db8::1"), 8443}}));
    QJsonArray many;
    // Ports 1 to 1000 keep every entry distinct, so the result of 64 reflects a cap on the list
    // rather than removal of duplicates.
    for (int k = 0; k < 1000; ++k)
      many.append(QJsonObject{{"name", "n.example"}, {"address", "192.0.2.1"}, {"port", k + 1}});
    QCOMPARE(decodeReachable(many).size(), 64);
    QVERIFY(decodeReachable(QJsonValue("not a list")).isEmpty());
  }

  void polledStageThroughTheChannel_data() {
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<VpnStage>("stage");
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << QByteArray("\"connected\"") << VpnStage::connected << true;
    QTest::newRow("connecting") << QByteArray("\"connecting\"") << VpnStage::connecting << false;
    QTest::newRow("null") << QByteArray("null") << VpnStage::disconnected << false;
    QTest::newRow("denied") << QByteArray("\"denied\"") << VpnStage::denied << false;
  }

  // The fake answers every request with the row's result. The channel's first request goes to the
  // control channel named after the service, with method "stage" and null arguments. isConnected
  // is expected true only when the polled stage is connected.
  void polledStageThroughTheChannel() {
    QFETCH(QByteArray, result);
    QFETCH(VpnStage, stage);
    QFETCH(bool, connected);
    FakeTunnelHelper helper;
    helper.respond = [&](const QJsonObject &r) { return answerWith(r, "\"result\":" + result); };
    TunnelPluginChannel channel(helper.socketPath(), "org.example.tunnel");
    QCOMPARE(runTask(channel.stage()), stage);
    QCOMPARE(runTask(channel.isConnected()), connected);
    QCOMPARE(helper.channels.value(0), QString("org.example.tunnel/wgcontrol"));
    QCOMPARE(helper.requests.value(0).message.value("method").toString(), QString("stage"));
    QVERIFY(helper.requests.value(0).message.value("arguments").isNull());
  }

  // Raw lines pin the wire format: ids count up from 1, members come in a fixed order, stop
  // carries null arguments, and quotes, CR and LF inside values are JSON-escaped. initialize's
  // single text fills both localizedDescription and win32ServiceName.
  void requestsCarryTheirArgumentsInOrder() {
    FakeTunnelHelper helper;
    TunnelPluginChannel channel(helper.socketPath(), "org.example.tunnel");
    runTask(channel.initialize("Svc \"1\""));
    runTask(channel.startVpn("1.2.3.4:5", "[Interface]\r\nA = b\n", "pellora"));
    runTask(channel.stopVpn());
    QCOMPARE(helper.requests.size(), 3);
    QCOMPARE(helper.requests[0].rawLine,
             QByteArray("{\"id\":1,\"method\":\"initialize\",\"arguments\":"
                        "{\"localizedDescription\":\"Svc \\\"1\\\"\",\"win32ServiceName\":\"Svc "
                        "\\\"1\\\"\"}}"));
    QCOMPARE(
        helper.requests[1].rawLine,
        QByteArray("{\"id\":2,\"method\":\"start\",\"arguments\":{\"serverAddress\":\"1.2.3.4:5\","
                   "\"wgQuickConfig\":\"[Interface]\\r\\nA = b\\n\","
                   "\"providerBundleIdentifier\":\"pellora\"}}"));
    QCOMPARE(helper.requests[2].rawLine,
             QByteArray("{\"id\":3,\"method\":\"stop\",\"arguments\":null}"));
  }

  // Every fault, including a refused or unreadable handshake, must end the call with a code
  // instead of hanging. An error answer passes its own code through, unparsable or overlong lines
  // give "protocol", no answer within the timeout gives "timeout", and a closed socket gives
  // "closed".
  void faultsBecomeErrorsNotHangs_data() {
    QTest::addColumn<QByteArray>("handshake");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("code");
    const QByteArray ok = "{\"ok\":true}\n";
    QTest::newRow("refusal") << ok
                             << QByteArray(
                                    "\"error\":{\"code\":\"start_failed\",\"message\":\"x\"}")
                             << "start_failed";
    QTest::newRow("garbage") << ok << QByteArray("<garbage>") << "protocol";
    QTest::newRow("silence") << ok << QByteArray("<silent>") << "timeout";
    QTest::newRow("closed mid-call") << ok << FakeTunnelHelper::kClose << "closed";
    QTest::newRow("channel refused") << QByteArray(
                                            "{\"error\":{\"code\":\"denied\",\"message\":\"no\"}}"
                                            "\n")
                                     << QByteArray() << "denied";
    QTest::newRow("channel garbage") << QByteArray("\x01\x02\n") << QByteArray() << "protocol";
    QTest::newRow("overlong line") << ok << QByteArray("<overlong>") << "protocol";
  }

  // The 300 ms timeout keeps the silent row short. Both calls run against the same fake, so the
  // second call shows a fault in the first leaves later calls failing with the same code rather
  // than stuck.
  void faultsBecomeErrorsNotHangs() {
    QFETCH(QByteArray, handshake);
    QFETCH(QByteArray, answer);
    QFETCH(QString, code);
    FakeTunnelHelper helper;
    helper.handshakeAnswer = handshake;
    helper.respond = [&](const QJsonObject &r) -> QByteArray {
      if (answer == "<garbage>") return "}{not json\n";
      if (answer == "<silent>") return {};
      if (answer == "<overlong>") return QByteArray(LineConnection::kMaxLineBytes + 10, 'x');
      if (answer == FakeTunnelHelper::kClose) return answer;
      return answerWith(r, answer);
    };
    TunnelPluginChannel channel(helper.socketPath(), "org.example.tunnel");
    channel.setCallTimeout(std::chrono::milliseconds(300));
    QCOMPARE(errorCodeOf(channel.startVpn("a:1", "cfg", "pellora")), code);
    QCOMPARE(errorCodeOf(channel.stage()), code);
  }

  // A line with the foreign id 999 comes first; the channel must skip it and use the later answer
  // carrying its own id, so the stage is disconnecting, not connected.
  void answersToOtherIdsAreSkipped() {
    FakeTunnelHelper helper;
    helper.respond = [](const QJsonObject &r) {
      return "{\"id\":999,\"result\":\"connected\"}"
             "\n" +
             answerWith(r, "\"result\":\"disconnecting\"");
    };
    TunnelPluginChannel channel(helper.socketPath(), "org.example.tunnel");
    QCOMPARE(runTask(channel.stage()), VpnStage::disconnecting);
  }

  // With no socket at the path, every call fails with "unavailable", including the first.
  void absentHelperFailsEveryCall() {
    TunnelPluginChannel channel(QDir::tempPath() + "/no-such-pellora-helper.sock", "x");
    QCOMPARE(errorCodeOf(channel.initialize("n")), QString("unavailable"));
    QCOMPARE(errorCodeOf(channel.isConnected()), QString("unavailable"));
  }

  // Two spies on one signal show each event reaches every listener, and only the stage channel is
  // opened. Six lines give five signals: "prepare" is preparing, "denied" is disconnected, the
  // unknown "preparing" and the non-text 7 are noConnection, and the non-JSON line emits nothing.
  // QTRY waits because events arrive asynchronously.
  void stageEventsReachEveryListenerDecoded() {
    FakeTunnelHelper helper;
    TunnelPluginChannel channel(helper.socketPath(), "org.example.tunnel");
    QSignalSpy first(&channel, &TunnelPluginInterface::vpnStageSnapshot);
    QSignalSpy second(&channel, &TunnelPluginInterface::vpnStageSnapshot);
    QTRY_VERIFY(channel.isStageStreamOpen());
    QCOMPARE(helper.channels, QStringList{"org.example.tunnel/wgstage"});
    helper.sendStageLine("{\"event\":\"prepare\"}");
    helper.sendStageLine("{\"event\":\"denied\"}");
    helper.sendStageLine("{\"event\":\"preparing\"}");
    helper.sendStageLine("{\"event\":7}");
    helper.sendStageLine("not json at all");
    helper.sendStageLine("{\"event\":\"connected\"}");
    QTRY_COMPARE(second.size(), 5);
    const QList<VpnStage> expected{VpnStage::preparing, VpnStage::disconnected,
                                   VpnStage::noConnection, VpnStage::noConnection,
                                   VpnStage::connected};
    for (QSignalSpy *spy : {&first, &second}) {
      QList<VpnStage> got;
      for (const auto &args : *spy) got << args.at(0).value<VpnStage>();
      QCOMPARE(got, expected);
    }
  }

  // The 50 ms retry interval lets reconnection happen within QTRY's wait. Destroying the helper
  // closes the stream, and a new helper at the same path must be picked up again, with its events
  // flowing as before.
  void stageStreamComesBackAfterTheHelperRestarts() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/tunnel.sock";
    auto helper = std::make_unique<FakeTunnelHelper>(path);
    TunnelPluginChannel channel(path, "org.example.tunnel");
    channel.setStageRetryInterval(std::chrono::milliseconds(50));
    channel.listenToStages();
    QTRY_VERIFY(channel.isStageStreamOpen());
    QSignalSpy stages(&channel, &TunnelPluginInterface::vpnStageSnapshot);
    helper.reset();
    QTRY_VERIFY(!channel.isStageStreamOpen());
    // A gone helper keeps no tunnel: listeners hear `disconnected`, once.
    QTRY_COMPARE(stages.size(), 1);
    QCOMPARE(stages.at(0).at(0).value<VpnStage>(), VpnStage::disconnected);
    FakeTunnelHelper again(path);
    QTRY_VERIFY(channel.isStageStreamOpen());
    again.sendStageLine("{\"event\":\"connected\"}");
    QTRY_COMPARE(stages.size(), 2);
    QCOMPARE(stages.at(1).at(0).value<VpnStage>(), VpnStage::connected);
  }

  // The instance is cleared first so earlier tests do not count. Later calls, with other paths or
  // none, keep the first instance and add no second TunnelPluginChannel under the application
  // object.
  void registrationHappensOnce() {
    TunnelPlugin::setInstanceForTesting(nullptr);
    TunnelPlugin::registerWith("/nonexistent/a.sock", "a");
    TunnelPluginInterface *first = TunnelPlugin::instance();
    TunnelPlugin::registerWith("/nonexistent/b.sock", "b");
    TunnelPlugin::registerWith();
    QVERIFY(first != nullptr);
    QCOMPARE(TunnelPlugin::instance(), first);
    QCOMPARE(QCoreApplication::instance()->findChildren<TunnelPluginChannel *>().size(), 1);
  }
};

QTEST_GUILESS_MAIN(TstTunnelPlugin)
#include "tst_tunnel_plugin.moc"
