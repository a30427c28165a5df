// Cost of a personal baseline against the plain work underneath it.
//
// Heart-rate readings spread over a year (10^3, 10^4 and 10^5 of them, a few
// sources, one unit) are evaluated in the same process two ways:
//   compute  qm_baseline::compute (day values, instrument runs, outliers,
//            readiness, band, rolling medians and the time-to-known estimate);
//   sliding  qm_baseline::known_in_days_sliding over 365 days;
//   plain    a sort of the same readings by day and the median of each day.
// Each prints readings per second; after the runs a summary prints one line
// "ratio: X" per workload and size (baseline rate over plain rate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qm_baseline/entry.h"

namespace {

using qm_baseline::BaselineInput;
using qm_baseline::BaselineReading;
using qm_baseline::kMsPerDay;

constexpr std::int64_t kToday = 20000;

BaselineInput make_input(std::size_t n) {
  std::mt19937_64 rng(n);
  std::normal_distribution<double> hr(62, 6);
  std::uniform_int_distribution<std::int64_t> at(0, 365 * kMsPerDay - 1);
  BaselineInput in;
  in.kind = "heart_rate";
  in.as_of_ms = kToday * kMsPerDay + 43'200'000;
  const std::int64_t start = (kToday - 364) * kMsPerDay;
  const std::string sources[] = {"watch", "watch", "watch", "ring"};
  in.readings.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    BaselineReading r;
    r.at_ms = std::min(start + at(rng), in.as_of_ms);
    r.value = hr(rng);
    r.source = sources[i % 4];
    r.unit = "bpm";
    in.readings.push_back(std::move(r));
  }
  return in;
}

const BaselineInput& input_of(std::size_t n) {
  static std::map<std::size_t, BaselineInput> inputs;
  auto it = inputs.find(n);
  if (it == inputs.end()) it = inputs.emplace(n, make_input(n)).first;
  return it->second;
}

std::map<std::string, double> rates;

void record(benchmark::State& state, const std::string& name) {
  const double items = static_cast<double>(state.iterations() * state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["readings/s"] = benchmark::Counter(items, benchmark::Counter::kIsRate);
  (void)name;
}

void BM_Compute(benchmark::State& state) {
  const BaselineInput& in = input_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qm_baseline::compute(in));
  record(state, "compute");
}

void BM_Sliding(benchmark::State& state) {
  const BaselineInput& in = input_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qm_baseline::known_in_days_sliding(in, 365));
  record(state, "sliding");
}

void BM_Plain(benchmark::State& state) {
  const BaselineInput& in = input_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::pair<std::int64_t, double>> rows;
    rows.reserve(in.readings.size());
    for (const auto& r : in.readings) rows.emplace_back(qm_baseline::day_of(r.at_ms), r.value);
    std::sort(rows.begin(), rows.end());
    std::vector<double> medians;
    for (std::size_t i = 0; i < rows.size();) {
      std::size_t j = i;
      while (j < rows.size() && rows[j].first == rows[i].first) ++j;
      const std::size_t mid = i + (j - i) / 2;
      medians.push_back((j - i) % 2 ? rows[mid].second
                                    : (rows[mid - 1].second + rows[mid].second) / 2);
      i = j;
    }
    benchmark::DoNotOptimize(medians);
  }
  record(state, "plain");
}

BENCHMARK(BM_Compute)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sliding)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps each run's rate for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("readings/s");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* n : {"1000", "10000", "100000"}) {
    const std::string size(n);
    const auto named = [&](const std::string& name, const std::string& workload) {
      std::string base = "BM_";
      base.append(workload).append("/").append(size);
      return name == base || name.rfind(base + "/", 0) == 0;
    };
    double plain_rate = 0;
    for (const auto& [name, rate] : rates) {
      if (named(name, "Plain")) plain_rate = rate;
    }
    for (const char* workload : {"Compute", "Sliding"}) {
      for (const auto& [name, rate] : rates) {
        if (named(name, workload) && plain_rate > 0) {
          std::printf("ratio: %s n=%s %.3f (%.0f vs %.0f readings/s)\n", workload, n,
                      rate / plain_rate, rate, plain_rate);
        }
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
