// The country list's load, not a timed test: 10,000 nodes in 250 countries read, checked,
// grouped and sorted (NodeList::load) next to a bare JSON parse of the same text, with the
// ratio printed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>
#include <map>

#include "models/node_list.h"
#include "node_list_fixture.h"

namespace {

// The function-local static builds the 10,000-node text on first call and hands the same bytes to
// both benchmarks and to main's size report.
const QByteArray &text() {
  static const QByteArray t = benchNodeList(10000, 250);
  return t;
}

// The floor: only QJsonDocument parsing, without the checks, grouping and sorting that
// NodeList::load adds.
void BM_BareJsonParse(benchmark::State &state) {
  for (auto _ : state) {
    QJsonDocument doc = QJsonDocument::fromJson(text());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);

// countries keeps the size from the last iteration and is checked once after the loop, so a load
// that groups into anything but 250 countries marks the run as failed.
void BM_LoadGroupSort(benchmark::State &state) {
  qsizetype countries = 0;
  for (auto _ : state) {
    const QList<Country> list = NodeList::load(text());
    countries = list.size();
    benchmark::DoNotOptimize(list);
  }
  if (countries != 250) state.SkipWithError("wrong country count");
  state.SetBytesProcessed(state.iterations() * text().size());
}
BENCHMARK(BM_LoadGroupSort)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time, in its millisecond unit, keyed by function name.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> realMs;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      // Mean and stddev aggregates are skipped; a later iteration or median entry overwrites an
      // earlier one for the same name, so the stored time is whichever was reported last.
      if (median || r.run_type == Run::RT_Iteration)
        realMs[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto load = reporter.realMs.find("BM_LoadGroupSort");
  const auto bare = reporter.realMs.find("BM_BareJsonParse");
  // The ratio needs both results and a positive floor to divide by; for example, load 30 ms over
  // parse 10 ms prints ratio 3.00.
  if (load != reporter.realMs.end() && bare != reporter.realMs.end() && bare->second > 0) {
    std::printf("\n%.1f MB node list: load %.2f ms; bare JSON parse %.2f ms; ratio %.2f\n",
                double(text().size()) / 1e6, load->second, bare->second,
                load->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
