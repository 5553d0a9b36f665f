/*
 * Exercises the WireGuard service against a fake tunnel helper that it reaches through a
 * TunnelPluginChannel socket. init gives each test a fresh helper, channel and service, and
 * cleanup destroys them in reverse order. Each test drives a coroutine to completion with runTask.
 * It then either checks the JSON requests the helper recorded, or scripts the helper's replies
 * through its respond callback first. The cases cover how startVpn finds the server address in
 * config text, which fields start and initialize send, how refusals, silence and a closed helper
 * show up, and how stage events are streamed.
 */
#include <QCoroAsyncGenerator>
#include <QTest>

#include "fake_tunnel_helper.h"
#include "run_task.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "tunnel_plugin/tunnel_plugin_error.h"

class TstWireGuard : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeTunnelHelper> helper_;
  std::unique_ptr<TunnelPluginChannel> channel_;
  std::unique_ptr<WireGuard> wireGuard_;

 private slots:
  void init() {
    helper_ = std::make_unique<FakeTunnelHelper>();
    channel_ = std::make_unique<TunnelPluginChannel>(helper_->socketPath(), "org.example.tunnel");
    // Limits how long a call waits for a helper that never answers, which keeps the "silent" row
    // of refusalsAndFaultsAreFalse short.
    channel_->setCallTimeout(std::chrono::milliseconds(500));
    wireGuard_ = std::make_unique<WireGuard>(channel_.get());
  }

  // The service holds a raw pointer to the channel, so it is dropped first, then the channel, then
  // the helper it talks to.
  void cleanup() {
    wireGuard_.reset();
    channel_.reset();
    helper_.reset();
  }

  // These rows pin down the parser. The separator needs blanks on both sides. Section and key
  // names match case exactly. Blanks are trimmed around a whole line but not inside brackets. A
  // line with two separators is skipped. Only Endpoint lines under [Peer] count, and CR before the
  // newline is dropped.
  void startReadsTheLastPeerEndpoint_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("server");  // empty: false, and no call
    QTest::newRow("plain") << "[Interface]\nPrivateKey = k\n[Peer]\nEndpoint = 1.2.3.4:51820\n"
                           << "1.2.3.4:51820";
    QTest::newRow("no blanks around =") << "[Peer]\nEndpoint=1.2.3.4:51820\n"
                                        << "";
    QTest::newRow("blank on one side") << "[Peer]\nEndpoint =1.2.3.4:51820\n"
                                       << "";
    QTest::newRow("separator twice") << "[Peer]\nEndpoint = a = b\n"
                                     << "";
    QTest::newRow("separator twice, other line used")
        << "[Peer]\nEndpoint = 9.9.9.9:1\nEndpoint = a = b\n"
        << "9.9.9.9:1";
    QTest::newRow("under Interface only") << "[Interface]\nEndpoint = 1.2.3.4:1\n[Peer]\nA = b\n"
                                          << "";
    QTest::newRow("before any section") << "Endpoint = 1.2.3.4:1\n[Peer]\n"
                                        << "";
    QTest::newRow("blanks inside brackets") << "[ Peer ]\nEndpoint = 1.2.3.4:1\n"
                                            << "";
    QTest::newRow("lower-case section") << "[peer]\nEndpoint = 1.2.3.4:1\n"
                                        << "";
    QTest::newRow("lower-case key") << "[Peer]\nendpoint = 1.2.3.4:1\n"
                                    << "";
    QTest::newRow("CRLF lines") << "[Interface]\r\nPrivateKey = k\r\n[Peer]\r\nEndpoint = "
                                   "[fd00::1]:51820\r\n"
                                << "[fd00::1]:51820";
    QTest::newRow("indented, wide blanks") << "  [Peer]  \n\t Endpoint  =  5.6.7.8:9 \n"
                                           << "5.6.7.8:9";
    QTest::newRow("last peer wins") << "[Peer]\nEndpoint = 1.1.1.1:1\n[Peer]\nPublicKey = p\n"
                                       "Endpoint = 2.2.2.2:2\n[Interface]\nEndpoint = 3.3.3.3:3\n"
                                    << "2.2.2.2:2";
    QTest::newRow("peer without endpoint keeps earlier one")
        << "[Peer]\nEndpoint = 1.1.1.1:1\n[Peer]\nPublicKey = p\n"
        << "1.1.1.1:1";
    QTest::newRow("empty text") << ""
                                << "";
  }

  void startReadsTheLastPeerEndpoint() {
    QFETCH(QString, config);
    QFETCH(QString, server);
    const bool started = runTask(wireGuard_->startVpn(config));
    QCOMPARE(started, !server.isEmpty());
    // value_or turns an unset endpoint into an empty string, so failed parses are compared against
    // the empty expected server.
    QCOMPARE(wireGuard_->endpoint().value_or(QString()), server);
    if (server.isEmpty()) {
      QVERIFY(helper_->requests.isEmpty());
      return;
    }
    // A successful start sends exactly one request to the helper.
    QCOMPARE(helper_->requests.size(), 1);
    const QJsonObject request = helper_->requests[0].message;
    QCOMPARE(request.value("method").toString(), QString("start"));
    const QJsonObject arguments = request.value("arguments").toObject();
    QCOMPARE(arguments.value("serverAddress").toString(), server);
    // The config reaches the helper unchanged, including the CRLF line ends in that row.
    QCOMPARE(arguments.value("wgQuickConfig").toString().toUtf8(), config.toUtf8());
    // The identifier is fixed and does not depend on the config text.
    QCOMPARE(arguments.value("providerBundleIdentifier").toString(), QString("pellora"));
  }

  void initializeNamesTheService() {
    QVERIFY(runTask(wireGuard_->initializeVPN()));
    // value(0) gives a default entry when nothing was recorded, so a missing request fails the
    // comparisons instead of indexing out of range.
    const QJsonObject arguments = helper_->requests.value(0).message.value("arguments").toObject();
    QCOMPARE(arguments.value("localizedDescription").toString(),
             QString("Pellora Wireguard Service"));
    QCOMPARE(arguments.value("win32ServiceName").toString(), QString("Pellora Wireguard Service"));
    QCOMPARE(wireGuard_->name(), QString("Pellora Wireguard Service"));
  }

  void refusalsAndFaultsAreFalse_data() {
    QTest::addColumn<QByteArray>("answer");
    // The answer is a fragment; respond splices it into a reply object after the request id.
    QTest::newRow("refused") << QByteArray(
        "\"error\":{\"code\":\"start_failed\",\"message\":\"no\"}");
    QTest::newRow("silent") << QByteArray();
    QTest::newRow("closed") << FakeTunnelHelper::kClose;
  }

  void refusalsAndFaultsAreFalse() {
    QFETCH(QByteArray, answer);
    // Empty and kClose pass through unchanged, so the fake helper's own handling of silence and of
    // closing applies to them.
    helper_->respond = [&](const QJsonObject &r) -> QByteArray {
      if (answer.isEmpty() || answer == FakeTunnelHelper::kClose) return answer;
      // For request id 3 this produces {"id":3,"error":{"code":"start_failed","message":"no"}}
      // plus a newline.
      return "{\"id\":" + QByteArray::number(r.value("id").toInteger()) + "," + answer + "}\n";
    };
    QVERIFY(!runTask(wireGuard_->initializeVPN()));
    QVERIFY(!runTask(wireGuard_->startVpn("[Peer]\nEndpoint = 1.2.3.4:5\n")));
    QVERIFY(!runTask(wireGuard_->stopVPN()));
    // The three bool calls report failure as false, while isConnected reports it by throwing
    // TunnelPluginError.
    QVERIFY_THROWS_EXCEPTION(TunnelPluginError, runTask(wireGuard_->isConnected()));
  }

  void absentHelperGivesFalseAndAnError() {
    // Swaps in a channel aimed at a socket path that the test never creates, and uses a local
    // WireGuard on it. The outcomes must match the refused-helper cases.
    channel_ = std::make_unique<TunnelPluginChannel>(QDir::tempPath() + "/no-such-pellora.sock",
                                                     "org.example.tunnel");
    WireGuard wireGuard(channel_.get());
    QVERIFY(!runTask(wireGuard.initializeVPN()));
    QVERIFY(!runTask(wireGuard.startVpn("[Peer]\nEndpoint = 1.2.3.4:5\n")));
    QVERIFY(!runTask(wireGuard.stopVPN()));
    QVERIFY_THROWS_EXCEPTION(TunnelPluginError, runTask(wireGuard.isConnected()));
  }

  void isConnectedOnlyWhenConnected_data() {
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << QByteArray("\"connected\"") << true;
    QTest::newRow("connecting") << QByteArray("\"connecting\"") << false;
    QTest::newRow("nothing") << QByteArray("null") << false;
  }

  void isConnectedOnlyWhenConnected() {
    QFETCH(QByteArray, result);
    QFETCH(bool, connected);
    helper_->respond = [&](const QJsonObject &r) {
      // Builds {"id":N,"result":R} with R taken verbatim from the row, so "null" becomes a JSON
      // null result.
      return "{\"id\":" + QByteArray::number(r.value("id").toInteger()) + ",\"result\":" + result +
             "}\n";
    };
    QCOMPARE(runTask(wireGuard_->isConnected()), connected);
  }

  void streamStageYieldsDecodedEvents() {
    QList<VpnStage> seen;
    // Collects stages and breaks out after two, which ends the stream loop and lets the coroutine
    // finish.
    auto listen = [&]() -> QCoro::Task<> {
      auto stream = wireGuard_->streamStage();
      QCORO_FOREACH(VpnStage stage, stream) {
        seen << stage;
        if (seen.size() == 2) break;
      }
    };
    auto listening = listen();
    // Spins the event loop until the subscription exists, so the stage lines below are sent only
    // after the service listens.
    QTRY_VERIFY(channel_->isStageStreamOpen());
    helper_->sendStageLine("{\"event\":\"prepare\"}");
    helper_->sendStageLine("{\"event\":\"denied\"}");
    // "prepare" decodes to preparing and "denied" to disconnected; QTRY_COMPARE polls while events
    // are delivered.
    QTRY_COMPARE(seen, (QList<VpnStage>{VpnStage::preparing, VpnStage::disconnected}));
  }
};

QTEST_GUILESS_MAIN(TstWireGuard)
#include "tst_wireguard.moc"
