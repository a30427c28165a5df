// Throughput of the sample normaliser and the daily aggregation against the
// strict JSON reader.
//
// One year of minute-level samples from a watch (525,600 heart rates and as
// many step counts, about 10^6 in all), as the application's JSON sends them
// (one FloatVitalSample text each). Three workloads, each over the whole year,
// day by day so the year never has to sit in memory at once:
//   read       the strict record reader alone: text -> FloatVitalSample
//   normalise  normalise every (already read) sample and aggregate each day
//   ingest     both: read, normalise, aggregate
// Only the named work is timed (manual time); making a day's texts, and for
// normalise reading them, is not. Each prints samples per second; the summary
// gives the figures and "ratio:" lines, normalise (and ingest) over read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qm_base/json_record.h"
#include "qm_protocol/aggregator.h"
#include "qm_protocol/normalizer.h"
#include "qm_protocol/schemas.h"

namespace {

using qm_protocol::FloatVitalSample;
using qm_protocol::NormalizedHealthEvent;

constexpr int kDays = 365;
constexpr int kMinutesPerDay = 1440;
constexpr std::int64_t kSamplesPerDay = 2 * kMinutesPerDay;
constexpr std::int64_t kSamples = kDays * kSamplesPerDay;
constexpr std::int64_t kYearStart = 1704067200;  // 2024-01-01T00:00:00Z
constexpr const char* kIngestedAt = "2025-01-01T00:00:00Z";

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

std::string utc_text(std::int64_t unix_seconds) {
  const auto tp = std::chrono::sys_seconds(std::chrono::seconds(unix_seconds));
  const auto day = std::chrono::floor<std::chrono::days>(tp);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(tp - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  return buf;
}

// One day of samples: even indexes heart rates, odd ones step counts.
std::vector<std::string> day_texts(int day) {
  std::vector<std::string> out;
  out.reserve(kSamplesPerDay);
  for (int minute = 0; minute < kMinutesPerDay; ++minute) {
    const std::int64_t index = static_cast<std::int64_t>(day) * kMinutesPerDay + minute;
    const std::string start = utc_text(kYearStart + index * 60);
    const std::string end = utc_text(kYearStart + index * 60 + 60);
    const std::string source =
        R"("source":{"platform":"IOS","bundle_id":"com.apple.health","source_name":"Apple Watch",)"
        R"("device_model":"Watch7,1","device_type":"watch"})";
    char value[32];
    std::snprintf(value, sizeof value, "%.1f", 55.0 + static_cast<double>(index * 37 % 700) / 10);
    out.push_back(R"({"platform_id":"hr-)" + std::to_string(index) + R"(","start_time":")" + start +
                  R"(","value":)" + value + R"(,"unit":"count/min",)" + source + "}");
    out.push_back(R"({"platform_id":"st-)" + std::to_string(index) + R"(","start_time":")" + start +
                  R"(","end_time":")" + end + R"(","value":)" + std::to_string(index * 13 % 120) +
                  R"(,"unit":"count",)" + source + "}");
  }
  return out;
}

std::vector<FloatVitalSample> read_all(const std::vector<std::string>& texts) {
  std::vector<FloatVitalSample> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    auto sample = qm_base::read_json_text<FloatVitalSample>(text);
    check(sample.has_value(), "read");
    out.push_back(std::move(*sample));
  }
  return out;
}

std::size_t normalise_and_aggregate(const std::vector<FloatVitalSample>& samples) {
  std::vector<NormalizedHealthEvent> events;
  events.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto event = qm_protocol::normalize_float_vital(i % 2 == 0 ? "heart_rate" : "steps", samples[i],
                                                    kIngestedAt);
    check(event.has_value(), "normalise");
    events.push_back(std::move(*event));
  }
  const auto aggregates = qm_protocol::aggregate_events(events);
  check(aggregates.size() == 2, "aggregate");
  return events.size();
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void set_rate(benchmark::State& state) {
  state.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(kSamples) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void read_year(benchmark::State& state) {
  for (auto _ : state) {
    double timed = 0;
    for (int day = 0; day < kDays; ++day) {
      const auto texts = day_texts(day);
      const auto start = Clock::now();
      benchmark::DoNotOptimize(read_all(texts));
      timed += seconds_since(start);
    }
    state.SetIterationTime(timed);
  }
  set_rate(state);
}

void normalise_year(benchmark::State& state) {
  for (auto _ : state) {
    double timed = 0;
    for (int day = 0; day < kDays; ++day) {
      const auto samples = read_all(day_texts(day));
      const auto start = Clock::now();
      benchmark::DoNotOptimize(normalise_and_aggregate(samples));
      timed += seconds_since(start);
    }
    state.SetIterationTime(timed);
  }
  set_rate(state);
}

void ingest_year(benchmark::State& state) {
  for (auto _ : state) {
    double timed = 0;
    for (int day = 0; day < kDays; ++day) {
      const auto texts = day_texts(day);
      const auto start = Clock::now();
      benchmark::DoNotOptimize(normalise_and_aggregate(read_all(texts)));
      timed += seconds_since(start);
    }
    state.SetIterationTime(timed);
  }
  set_rate(state);
}

// Keeps the console output and collects the rates for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto it = run.counters.find("samples_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name] = it->second.value;
    }
  }
  const std::map<std::string, double>& rates() const { return rates_; }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Read first and last, so neither side always runs on a cold or a warm
  // process.
  benchmark::RegisterBenchmark("read", read_year)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("normalise", normalise_year)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ingest", ingest_year)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read_again", read_year)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& rates = reporter.rates();
  const auto find = [&](const char* name) {
    const auto it = rates.find(name);
    return it == rates.end() ? 0.0 : it->second;
  };
  const double read = (find("read") + find("read_again")) / 2;
  const double normalise = find("normalise");
  const double ingest = find("ingest");
  if (read <= 0 || normalise <= 0) return 0;
  std::printf("\nsamples per second over one year of minute samples (%lld samples)\n",
              static_cast<long long>(kSamples));
  std::printf("read (strict reader alone): %.0f samples/s\n", read);
  std::printf("normalise + aggregate: %.0f samples/s\n", normalise);
  std::printf("ratio: normalise/read %.2f\n", normalise / read);
  if (ingest > 0) {
    std::printf("read + normalise + aggregate: %.0f samples/s\n", ingest);
    std::printf("ratio: ingest/read %.2f\n", ingest / read);
  }
  return 0;
}
