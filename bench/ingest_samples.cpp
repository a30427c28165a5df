// Throughput of phone-sample ingestion into daily summaries against the bare
// reading of the same samples.
//
// A synthetic phone export of N samples (N = 10^4, 10^5, 10^6): heart rate,
// steps, active energy, body mass and sleep over 30 days, as the phone's
// ingest JSON writes them (values as decimal text, export-style local times).
//   full  strict read, day aggregation, Signal nodes, and one daily summary
//         per node (the roll-up's work)
//   bare  the strict read alone plus a plain sort of the records by day
// "ratio:" lines are full over bare; the full path should keep at least a
// quarter of the bare rate. Peak resident memory is printed after the 10^6
// case (it includes the fixture text, whose size is printed beside it).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_ingestion/daily_summary.h"
#include "qm_ingestion/healthkit_aggregate.h"

namespace {

using qm_ingestion::HealthRecord;

constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000};
constexpr int kDays = 30;

struct TypeSpec {
  const char* type;
  const char* unit;
  double base;
  double spread;
};
constexpr TypeSpec kTypes[] = {
    {"HKQuantityTypeIdentifierHeartRate", "count/min", 55.0, 60.0},
    {"HKQuantityTypeIdentifierStepCount", "count", 0.0, 400.0},
    {"HKQuantityTypeIdentifierActiveEnergyBurned", "kcal", 0.0, 30.0},
    {"HKQuantityTypeIdentifierBodyMass", "kg", 70.0, 2.0},
    {"HKCategoryTypeIdentifierSleepAnalysis", "", 0.0, 0.0},
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// N samples spread evenly over the days, as one JSON array text.
std::string export_text(std::int64_t n) {
  std::string out = "[";
  out.reserve(static_cast<std::size_t>(n) * 150);
  const std::int64_t per_day = std::max<std::int64_t>(1, n / kDays);
  char buf[320];
  for (std::int64_t i = 0; i < n; ++i) {
    const int day = static_cast<int>(std::min<std::int64_t>(i / per_day, kDays - 1));
    const TypeSpec& spec = kTypes[i % std::size(kTypes)];
    const std::int64_t second = (i % per_day) * 86'000 / per_day;
    const int hh = static_cast<int>(second / 3600);
    const int mm = static_cast<int>(second / 60 % 60);
    const int ss = static_cast<int>(second % 60);
    const double value = spec.base + spec.spread * static_cast<double>((i * 7919) % 1000) / 1000.0;
    if (spec.unit[0] == '\0') {
      std::snprintf(
          buf, sizeof buf,
          R"({"type":"%s","startDate":"2024-04-%02d %02d:%02d:%02d -0700","endDate":"2024-04-%02d %02d:%02d:%02d -0700","sourceName":"Watch"})",
          spec.type, day + 1, hh, mm, 0, day + 1, hh, mm, ss);
    } else {
      std::snprintf(
          buf, sizeof buf,
          R"({"type":"%s","value":"%.1f","unit":"%s","startDate":"2024-04-%02d %02d:%02d:%02d -0700","endDate":"2024-04-%02d %02d:%02d:%02d -0700","sourceName":"Watch"})",
          spec.type, value, spec.unit, day + 1, hh, mm, 0, day + 1, hh, mm, ss);
    }
    if (i > 0) out.push_back(',');
    out.append(buf);
  }
  out.push_back(']');
  return out;
}

std::size_t full_path(const std::string& text) {
  auto records = qm_ingestion::parse_health_records(text);
  check(records.has_value(), "parse");
  const auto results = qm_ingestion::aggregate_records(*records);
  const auto nodes =
      qm_ingestion::aggregates_to_nodes(results, "healthkit-device", "local:patient:default");
  std::size_t summaries = 0;
  for (const auto& node : nodes) {
    const auto date =
        qm_base::parse_ymd(node.source_resource_id.substr(node.source_resource_id.size() - 10));
    check(date.has_value(), "day");
    const auto summary =
        qm_ingestion::compute_daily_summary(*node.subtype, *date, std::span(&node, 1));
    summaries += summary.has_value() ? 1 : 0;
  }
  check(summaries == nodes.size(), "every node summarised");
  return summaries;
}

std::string_view day_key(const HealthRecord& record) {
  if (!record.end_date) return "unknown";
  return std::string_view(*record.end_date).substr(0, 10);
}

std::size_t bare_path(const std::string& text) {
  auto records = qm_ingestion::parse_health_records(text);
  check(records.has_value(), "parse");
  std::vector<const HealthRecord*> by_day;
  by_day.reserve(records->size());
  for (const HealthRecord& record : *records) by_day.push_back(&record);
  std::sort(by_day.begin(), by_day.end(),
            [](const HealthRecord* a, const HealthRecord* b) { return day_key(*a) < day_key(*b); });
  return by_day.size();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_ingest_samples", options);
  using Work = std::function<void()>;
  for (const std::int64_t n : kSizes) {
    const std::string name = "ingest/" + std::to_string(n);
    if (!runner.selected(name)) continue;
    const auto text = std::make_shared<const std::string>(export_text(n));
    runner.compare(name, n, {"full", [text]() -> Work { return [text] { full_path(*text); }; }},
                   {"bare", [text]() -> Work { return [text] { bare_path(*text); }; }});
    if (n == 1'000'000) {
      std::printf("peak_rss_kib: %ld (fixture text %zu KiB)\n", peak_rss_kib(),
                  text->size() / 1024);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
