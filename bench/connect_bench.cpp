// Press → "Connected" through ConnectionFlow against a real WireGuard node of pellora-devnet's
// network (a node ready at the first poll), next to its floor measured in the same run: the
// 2 s poll pause, the start request's and the status poll's round trips (sent through the
// client's own HttpClient, so a fresh TLS connection each, as the flow sends them), and the
// helper's start → "connected" driven through the plug-in directly.
//
// Started by bench/connect_bench.sh inside the client namespace, with the devnet's ready line
// in PELLORA_BENCH_NETWORK and the helper's socket as the only argument.
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "connection/connection_flow.h"
#include "controls/api_services.h"
#include "controls/http_client.h"
#include "helpers/pref.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPollPauseMs = 2000;  // the flow's pause before its first status poll
constexpr int kWaitMs = 30000;         // no single step may take longer

// Turns the event loop until `done` or `limitMs` passed; false on the time limit.
bool spinUntil(const std::function<bool()> &done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void pause(int ms) {
  spinUntil([] { return false; }, ms);
}

template <typename T>
std::optional<T> await(QCoro::Task<T> task) {
  std::optional<T> value;
  auto body = [&]() -> QCoro::Task<> {
    try {
      value = co_await std::move(task);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "error: %s\n", e.what());
    }
  };
  bool finished = false;
  auto wrapper = [&]() -> QCoro::Task<> {
    co_await body();
    finished = true;
  };
  auto running = wrapper();
  spinUntil([&] { return finished; }, kWaitMs);
  return value;
}

bool awaitVoid(QCoro::Task<> task) {
  auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  return await(wrapped(std::move(task))).value_or(false);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QJsonObject net =
      QJsonDocument::fromJson(qgetenv("PELLORA_BENCH_NETWORK")).object();
  const QStringList args = app.arguments();
  if (net.isEmpty() || args.size() < 2) {
    std::fprintf(stderr, "usage: PELLORA_BENCH_NETWORK='{ready json}' %s SOCKET [RUNS]\n",
                 argv[0]);
    return 2;
  }
  const QString socketPath = args.at(1);
  const int runs = args.size() > 2 ? std::clamp(args.at(2).toInt(), 1, 100) : 10;
  const QString base =
      QStringLiteral("https://%2.pellora.test:%1/").arg(net.value("https").toInt());
  const QString caFile = net.value("caFile").toString();
  const QString key = net.value("demoKey").toString();
  const QJsonObject node =
      net.value("network").toObject().value("nodes").toArray().at(0).toObject();
  const QString nodeId = QString::number(node.value("node_id").toInteger());

  QTemporaryDir dir;
  Pref::setCredentialService(QStringLiteral("pellora-bench-%1").arg(QCoreApplication::applicationPid()));
  if (!awaitVoid(Pref::initializeBoxIn(dir.filePath(QStringLiteral("pref"))))) return 1;
  Pref::token(key);
  Pref::balance(QStringLiteral("1000"));
  Pref::nodeid(nodeId);
  Pref::nodeidprice(QStringLiteral("0.01"));
  Pref::isChooseSelected(false);

  TunnelPluginChannel channel(socketPath, QString::fromUtf8(BuildSettings::kPluginId));
  channel.setCallTimeout(20s);
  channel.listenToStages();
  if (!spinUntil([&] { return channel.isStageStreamOpen(); }, 10000)) {
    std::fprintf(stderr, "no stage stream from the helper at %s\n", qPrintable(socketPath));
    return 1;
  }
  // The time each stage last arrived, on the bench's clock.
  QElapsedTimer clock;
  clock.start();
  std::map<VpnStage, double> stageAt;
  QObject::connect(&channel, &TunnelPluginInterface::vpnStageSnapshot, &app,
                   [&](VpnStage s) { stageAt[s] = ms(clock); });

  const ApiEndpoints endpoints{base.arg("api"), base.arg("lookup") + "lookup/",
                               base.arg("terms") + "terms.md", caFile};
  ConnectionFlow flow(std::make_unique<ApiServices>(endpoints),
                      std::make_unique<WireGuard>(&channel));
  double firstConnectedAt = -1;
  QObject::connect(&flow, &ConnectionFlow::statusChanged, &app, [&] {
    if (flow.status() == ConnectionStatus::Connected && firstConnectedAt < 0)
      firstConnectedAt = ms(clock);
  });
  flow.start();
  pause(4000);  // the first address lookup and the helper's initialize

  HttpClient http(nullptr, caFile);
  auto call = [&](QByteArray method, const QString &path, QByteArray body = {}) {
    HttpCall c;
    c.method = std::move(method);
    c.url = base.arg("api") + path;
    c.headers = {{"Authorization", key.toUtf8()}};
    if (!body.isEmpty()) c.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    c.body = std::move(body);
    c.timeLimit = 20s;
    return http.send(c);
  };

  std::vector<double> press, pressFirst, post, info, helper, plugin;
  // One unmeasured round first: the first TLS session, the first wireguard-go start.
  for (int run = 0; run <= runs; ++run) {
    const bool measured = run > 0;

    // The flow: press until it shows "Connected" with the helper's "connected" in.
    stageAt.erase(VpnStage::connected);
    firstConnectedAt = -1;
    const double t0 = ms(clock);
    flow.press();
    if (!spinUntil(
            [&] {
              return flow.status() == ConnectionStatus::Connected &&
                     stageAt.count(VpnStage::connected);
            },
            kWaitMs)) {
      std::fprintf(stderr, "run %d: the flow did not connect (status %s)\n", run,
                   qPrintable(flow.statusText()));
      return 1;
    }
    const double done = std::max(stageAt.at(VpnStage::connected), firstConnectedAt) - t0;
    const double first = firstConnectedAt - t0;
    stageAt.erase(VpnStage::disconnected);
    awaitVoid(flow.disconnect());
    spinUntil([&] { return stageAt.count(VpnStage::disconnected); }, kWaitMs);
    pause(4500);  // the service's stop request (3 s later) and the address lookup

    // The floor's parts, one by one.
    QElapsedTimer t;
    t.start();
    const auto started = await(call(
        "POST", QStringLiteral("/v1/services/vpn"),
        "{\"node_id\":" + nodeId.toUtf8() + ",\"kind\":\"vpn\",\"subkind\":\"wg\"}"));
    const double postMs = ms(t);
    if (!started || started->status != 201) {
      std::fprintf(stderr, "run %d: start request failed\n", run);
      return 1;
    }
    const QString uuid =
        QJsonDocument::fromJson(started->body).object().value("uuid").toString();
    t.restart();
    const auto polled = await(call("GET", "/v1/services/" + uuid + "/info"));
    const double infoMs = ms(t);
    const QJsonObject ready =
        polled ? QJsonDocument::fromJson(polled->body).object() : QJsonObject();
    if (ready.value("is_ready") != QJsonValue(true)) {
      std::fprintf(stderr, "run %d: the service is not ready at the first poll\n", run);
      return 1;
    }
    const QString config = ready.value("config").toString();
    t.restart();
    const auto up = await(channel.stage());  // the flow's "is it up?" call
    const double pluginMs = ms(t);
    if (!up) return 1;
    stageAt.erase(VpnStage::connected);
    const double h0 = ms(clock);
    if (!awaitVoid(channel.startVpn(WireGuard::peerEndpoint(config).value_or(QString()), config,
                                    QStringLiteral("pellora")))) {
      std::fprintf(stderr, "run %d: the helper refused the start\n", run);
      return 1;
    }
    if (!spinUntil([&] { return stageAt.count(VpnStage::connected); }, kWaitMs)) {
      std::fprintf(stderr, "run %d: the helper did not connect\n", run);
      return 1;
    }
    const double helperMs = stageAt.at(VpnStage::connected) - h0;
    stageAt.erase(VpnStage::disconnected);
    awaitVoid(channel.stopVpn());
    spinUntil([&] { return stageAt.count(VpnStage::disconnected); }, kWaitMs);
    await(call("GET", "/v1/services/" + uuid + "/stop"));
    pause(4000);  // the flow's address lookup after the tunnel went down

    std::printf("%s %2d: press→Connected %7.1f ms (first shown %7.1f) | POST %6.1f  info %6.1f"
                "  helper start→connected %6.1f  plug-in call %5.1f ms\n",
                measured ? "run" : "warm-up", run, done, first, postMs, infoMs, helperMs,
                pluginMs);
    std::fflush(stdout);
    if (!measured) continue;
    press.push_back(done);
    pressFirst.push_back(first);
    post.push_back(postMs);
    info.push_back(infoMs);
    helper.push_back(helperMs);
    plugin.push_back(pluginMs);
  }
  flow.stop();

  const double floor = kPollPauseMs + median(post) + median(info) + median(helper);
  std::printf("\nmedians over %d runs (ms):\n", runs);
  std::printf("  press → Connected            %8.1f  (first \"Connected\" shown: %.1f)\n",
              median(press), median(pressFirst));
  std::printf("  floor                        %8.1f  = 2000 pause + POST %.1f + info %.1f"
              " + helper start→connected %.1f\n",
              floor, median(post), median(info), median(helper));
  std::printf("  (the flow's is-it-up plug-in call, not in the floor: %.1f)\n", median(plugin));
  std::printf("ratio: %.3f (goal: at most 1.15)\n", median(press) / floor);
  return 0;
}
