// Box benchmarks, not a timed test:
//  - puts per second through Box::put with a realistic mix of the client's keys, and the write
//    system calls per put (kernel count from /proc/self/io, and the box's own count);
//  - opening a box of about 10 MB next to just reading that file and CRC-ing it with zlib,
//    with the ratio printed at the end;
//  - one compaction of that box.
// Files live in a temporary folder under TMPDIR (the page cache is warm for the reads).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "box_store/box.h"

namespace {

using Clock = std::chrono::steady_clock;

// Write system calls of this process so far (Linux), or 0.
quint64 kernelWriteCalls() {
  QFile f(QStringLiteral("/proc/self/io"));
  if (!f.open(QIODevice::ReadOnly)) {
    return 0;
  }
  for (const QByteArray &line : f.readAll().split('\n')) {
    if (line.startsWith("syscw:")) {
      return line.mid(6).trimmed().toULongLong();
    }
  }
  return 0;
}

// Runs a box task that completes without waiting (every box operation does) and rethrows.
template <typename T>
T now(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

QString text(std::mt19937 &rng, int length) {
  static const char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.:{}\"";
  QString s;
  s.reserve(length);
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  for (int i = 0; i < length; ++i) {
    s.append(QLatin1Char(kChars[pick(rng)]));
  }
  return s;
}

// What the client writes during a session, weighted by how often it writes it: the node
// choice watcher and the connect flow flip flags, the balance is refreshed, the node list and
// terms are written rarely and are large.
std::vector<std::pair<QString, QVariant>> clientMix() {
  std::mt19937 rng(42);
  struct Kind {
    const char *key;
    int weight;
    std::function<QVariant()> value;
  };
  std::uniform_real_distribution<double> money(0, 5000);
  const std::vector<Kind> kinds = {
      {"balance", 200, [&] { return QString::number(money(rng), 'f', 6); }},
      {"configFetchInit", 150, [&] { return rng() % 2 == 0; }},
      {"isChooseSelected", 150, [&] { return rng() % 2 == 0; }},
      {"isConnected", 100, [&] { return rng() % 2 == 0; }},
      {"nodeid", 50, [&] { return QString::number(rng() % 100000); }},
      {"nodeidprice", 50, [&] { return QString::number(money(rng) / 1000, 'f', 4); }},
      {"country", 50, [] { return QStringLiteral("Germany"); }},
      {"countryiso", 50, [] { return QStringLiteral("de"); }},
      {"uuid-config", 50, [&] { return text(rng, 36); }},
      {"localIp", 50, [&] { return QStringLiteral("203.0.113.%1").arg(rng() % 255); }},
      {"localRegion", 30, [] { return QStringLiteral("Berlin"); }},
      {"serverIp", 30, [&] { return QStringLiteral("198.51.100.%1").arg(rng() % 255); }},
      {"serverRegion", 30, [] { return QStringLiteral("Frankfurt am Main"); }},
      {"auto", 20, [&] { return rng() % 2 == 0; }},
      {"showNodes", 10, [&] { return rng() % 2 == 0; }},
      {"isLoggedIn", 10, [] { return true; }},
      {"depAdr", 10, [&] { return text(rng, 44); }},
      {"locale", 5, [] { return QStringLiteral("de"); }},
      {"currentLocale", 5, [] { return QStringLiteral("en"); }},
      {"services", 5, [&] { return text(rng, 40000); }},  // the node list
      {"termsData", 2, [&] { return text(rng, 8000); }},  // the terms document
  };
  std::vector<int> weights;
  for (const Kind &k : kinds) {
    weights.push_back(k.weight);
  }
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::vector<std::pair<QString, QVariant>> mix;
  mix.reserve(4096);
  for (int i = 0; i < 4096; ++i) {
    const Kind &k = kinds[pick(rng)];
    mix.emplace_back(QString::fromLatin1(k.key), k.value());
  }
  return mix;
}

void BM_Put(benchmark::State &state) {
  QTemporaryDir dir;
  BoxStore store;
  store.prepare(dir.path());
  Box *box = now(store.open(QStringLiteral("data")));
  const auto mix = clientMix();
  qint64 bytes = 0;
  for (const auto &[k, v] : mix) {
    bytes += BoxCodec::encodeFrame(k, v).size();
  }

  size_t i = 0;
  int compactions = 0;
  const quint64 kernel0 = kernelWriteCalls();
  const quint64 box0 = BoxIo::writeCalls();
  for (auto _ : state) {
    const auto &[key, value] = mix[i++ % mix.size()];
    const qint64 superseded = box->supersededFrames();
    auto done = box->put(key, value);  // its frame is in the file when it returns
    if (box->supersededFrames() < superseded) {
      ++compactions;
    }
    benchmark::DoNotOptimize(done);
  }
  const quint64 kernel = kernelWriteCalls() - kernel0;
  const quint64 boxWrites = BoxIo::writeCalls() - box0;
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes / static_cast<double>(mix.size()) * n));
  state.counters["syscalls_write/put"] = static_cast<double>(kernel) / n;
  state.counters["box_writes/put"] = static_cast<double>(boxWrites) / n;
  state.counters["compactions"] = compactions;
  state.counters["puts/compaction"] = compactions ? n / compactions : 0;
}
BENCHMARK(BM_Put)->UseRealTime();

// Puts that never trigger a compaction (a new key each time): exactly the frame appends.
void BM_PutAppendOnly(benchmark::State &state) {
  QTemporaryDir dir;
  BoxStore store;
  store.prepare(dir.path());
  Box *box = now(store.open(QStringLiteral("data")));
  quint32 k = 0;
  const quint64 kernel0 = kernelWriteCalls();
  for (auto _ : state) {
    auto done = box->put(BoxKey::fromInt(k++), QStringLiteral("1234.567890"));
    benchmark::DoNotOptimize(done);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["syscalls_write/put"] =
      static_cast<double>(kernelWriteCalls() - kernel0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PutAppendOnly)->UseRealTime();

// A box file of about 10 MB: 3000 keys with texts of 0-6.6 KB and truth values, then a third of
// them rewritten (superseded frames the compaction drops).
struct BigBox {
  QTemporaryDir dir;
  QString file;
  qint64 size = 0;
  qint64 keys = 0;
  qint64 frames = 0;

  BigBox() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(0, 6600);
    QByteArray data;
    data.reserve(11 << 20);
    auto put = [&](int i) {
      const QString key = QStringLiteral("key-%1").arg(i);
      const QVariant value = i % 4 == 0 ? QVariant(rng() % 2 == 0) : QVariant(text(rng, len(rng)));
      data += BoxCodec::encodeFrame(key, value);
      ++frames;
    };
    for (int i = 0; i < 3000; ++i) {
      put(i);
    }
    for (int i = 0; i < 1000; ++i) {
      put(static_cast<int>(rng() % 3000));
    }
    keys = 3000;
    file = BoxStore::boxFilePath(dir.path(), QStringLiteral("data"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
      std::abort();
    }
    size = data.size();
  }
};

BigBox &bigBox() {
  static BigBox b;
  return b;
}

void BM_Open10MB(benchmark::State &state) {
  BigBox &big = bigBox();
  for (auto _ : state) {
    BoxStore store;
    store.prepare(big.dir.path());
    const auto t0 = Clock::now();
    Box *box = now(store.open(QStringLiteral("data")));
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (box->size() != big.keys) {
      state.SkipWithError("wrong key count");
    }
    store.close(QStringLiteral("data"));
  }
  state.SetBytesProcessed(state.iterations() * big.size);
  state.counters["MB"] = static_cast<double>(big.size) / 1e6;
  state.counters["frames"] = static_cast<double>(big.frames);
}
BENCHMARK(BM_Open10MB)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor for opening: read the same file and CRC it with zlib, nothing else.
void BM_ReadAndCrc10MB(benchmark::State &state) {
  BigBox &big = bigBox();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    QFile f(big.file);
    if (!f.open(QIODevice::ReadOnly)) {
      state.SkipWithError("cannot read");
    }
    const QByteArray data = f.readAll();
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(data.constData()),
                            static_cast<uInt>(data.size()));
    benchmark::DoNotOptimize(crc);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.SetBytesProcessed(state.iterations() * big.size);
}
BENCHMARK(BM_ReadAndCrc10MB)->UseManualTime()->Unit(benchmark::kMillisecond);

// One compaction of the 10 MB box (a fresh copy each time), the fsync of the copy included.
void BM_Compact10MB(benchmark::State &state) {
  BigBox &big = bigBox();
  qint64 after = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    QFile::copy(big.file, BoxStore::boxFilePath(dir.path(), QStringLiteral("data")));
    BoxStore store;
    store.prepare(dir.path());
    Box *box = now(store.open(QStringLiteral("data")));
    const auto t0 = Clock::now();
    now(box->compact());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    after = box->fileEnd();
    store.close(QStringLiteral("data"));
  }
  state.counters["MB_before"] = static_cast<double>(big.size) / 1e6;
  state.counters["MB_after"] = static_cast<double>(after) / 1e6;
}
BENCHMARK(BM_Compact10MB)->UseManualTime()->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps the times for the ratio.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> realMs;
  std::set<std::string> medians;
  void ReportRuns(const std::vector<Run> &runs) override {
    // Both compared benchmarks report in milliseconds; with repetitions the median counts.
    for (const Run &r : runs) {
      if (r.error_occurred) {
        continue;
      }
      const std::string name = r.run_name.function_name;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !medians.count(name))) {
        realMs[name] = r.GetAdjustedRealTime();
        if (median) {
          medians.insert(name);
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto open = reporter.realMs.find("BM_Open10MB");
  const auto floor = reporter.realMs.find("BM_ReadAndCrc10MB");
  if (open != reporter.realMs.end() && floor != reporter.realMs.end() && floor->second > 0) {
    std::printf(
        "\nopen of a %.1f MB box: %.2f ms; read + zlib crc32 of the file: %.2f ms; ratio %.2f\n",
        static_cast<double>(bigBox().size) / 1e6, open->second, floor->second,
        open->second / floor->second);
  }
  benchmark::Shutdown();
  return 0;
}
