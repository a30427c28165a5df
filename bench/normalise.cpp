// Throughput of the sample normaliser and the daily aggregation against the
// strict JSON reader.
//
// One year of minute-level samples from a watch (525,600 heart rates and as
// many step counts, about 10^6 in all), as the application's JSON sends them
// (one FloatVitalSample text each). The texts are made once, before any case
// runs, and processed day by day:
//   read       the strict record reader alone: text -> FloatVitalSample (the
//              baseline of both cases)
//   normalise  normalise every (already read) sample and aggregate each day;
//              reading the year for it is preparation and not timed
//   ingest     both: read, normalise, aggregate
// Cases "normalise" and "ingest" each compare their work with "read" on the
// shared harness (harness/harness.h): alternating pairs, wall and CPU medians,
// and "ratio:" lines (the subject's sample rate over the reader's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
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
  char buf[128];  // room for any value of the fields, so no cut is possible
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  return buf;
}

// The year's sample texts in one buffer (about 270 MB), so that the texts
// cost one allocation rather than a million.
class YearTexts {
 public:
  YearTexts() {
    text_.reserve(static_cast<std::size_t>(kSamples) * 260);
    ends_.reserve(static_cast<std::size_t>(kSamples));
    for (int day = 0; day < kDays; ++day) append_day(day);
  }

  // The texts of `day`: even indexes heart rates, odd ones step counts.
  std::vector<std::string_view> day(int day) const {
    std::vector<std::string_view> out;
    out.reserve(kSamplesPerDay);
    const std::size_t first = static_cast<std::size_t>(day) * kSamplesPerDay;
    std::size_t begin = first == 0 ? 0 : ends_[first - 1];
    for (std::size_t i = first; i < first + kSamplesPerDay; ++i) {
      out.emplace_back(text_.data() + begin, ends_[i] - begin);
      begin = ends_[i];
    }
    return out;
  }

 private:
  void append_day(int day) {
    static constexpr std::string_view kSource =
        R"("source":{"platform":"IOS","bundle_id":"com.apple.health","source_name":"Apple Watch",)"
        R"("device_model":"Watch7,1","device_type":"watch"})";
    for (int minute = 0; minute < kMinutesPerDay; ++minute) {
      const std::int64_t index = static_cast<std::int64_t>(day) * kMinutesPerDay + minute;
      const std::string start = utc_text(kYearStart + index * 60);
      const std::string end = utc_text(kYearStart + index * 60 + 60);
      char value[32];
      std::snprintf(value, sizeof value, "%.1f", 55.0 + static_cast<double>(index * 37 % 700) / 10);
      text_.append(R"({"platform_id":"hr-)")
          .append(std::to_string(index))
          .append(R"(","start_time":")")
          .append(start)
          .append(R"(","value":)")
          .append(value)
          .append(R"(,"unit":"count/min",)")
          .append(kSource)
          .append("}");
      ends_.push_back(text_.size());
      text_.append(R"({"platform_id":"st-)")
          .append(std::to_string(index))
          .append(R"(","start_time":")")
          .append(start)
          .append(R"(","end_time":")")
          .append(end)
          .append(R"(","value":)")
          .append(std::to_string(index * 13 % 120))
          .append(R"(,"unit":"count",)")
          .append(kSource)
          .append("}");
      ends_.push_back(text_.size());
    }
  }

  std::string text_;
  std::vector<std::size_t> ends_;  // end offset of each sample's text
};

std::vector<FloatVitalSample> read_all(const std::vector<std::string_view>& texts) {
  std::vector<FloatVitalSample> out;
  out.reserve(texts.size());
  for (const auto text : texts) {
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

// ---- the year, one way each --------------------------------------------------------

void read_year(const YearTexts& year) {
  for (int day = 0; day < kDays; ++day) benchmark::DoNotOptimize(read_all(year.day(day)));
}

void normalise_year(const std::vector<std::vector<FloatVitalSample>>& days) {
  for (const auto& samples : days) benchmark::DoNotOptimize(normalise_and_aggregate(samples));
}

void ingest_year(const YearTexts& year) {
  for (int day = 0; day < kDays; ++day) {
    benchmark::DoNotOptimize(normalise_and_aggregate(read_all(year.day(day))));
  }
}

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_normalise", options);
  if (!runner.selected("normalise") && !runner.selected("ingest")) return 0;
  std::printf("one year of minute samples: %lld samples\n", static_cast<long long>(kSamples));
  const YearTexts year;
  using Work = std::function<void()>;
  const qm_bench::Side read{"read", [&]() -> Work { return [&] { read_year(year); }; }};

  runner.compare("normalise", kSamples,
                 {"normalise",
                  [&]() -> Work {
                    // The year read back (about 450 MB), held for this run only.
                    auto days = std::make_shared<std::vector<std::vector<FloatVitalSample>>>();
                    days->reserve(kDays);
                    for (int day = 0; day < kDays; ++day) days->push_back(read_all(year.day(day)));
                    return [days] { normalise_year(*days); };
                  }},
                 read);
  runner.compare("ingest", kSamples,
                 {"ingest", [&]() -> Work { return [&] { ingest_year(year); }; }}, read);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
