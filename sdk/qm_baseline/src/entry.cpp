#include "qm_baseline/entry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "evaluate.h"
#include "qm_baseline/stats.h"

namespace qm_baseline {
namespace {

constexpr std::int64_t kNoonMs = 43'200'000;
constexpr std::int64_t kMaxSteps = 730;

// Noon of `base + offset` days, or none when that time cannot be represented.
std::optional<std::int64_t> noon_of(std::int64_t base, std::int64_t offset) {
  std::int64_t day = 0;
  std::int64_t ms = 0;
  if (__builtin_add_overflow(base, offset, &day)) return std::nullopt;
  if (__builtin_mul_overflow(day, kMsPerDay, &ms)) return std::nullopt;
  if (__builtin_add_overflow(ms, kNoonMs, &ms)) return std::nullopt;
  return ms;
}

// The reading an ordinary day adds: the median value and count of the kind's
// usable readings (1.0 and 1 when there are none).
BaselineReading typical_reading(const std::vector<BaselineReading>& readings,
                                const KindSpec& spec) {
  std::vector<double> values;
  std::vector<double> counts;
  for (const BaselineReading& r : readings) {
    if (r.origin != spec.source || !std::isfinite(r.value)) continue;
    values.push_back(r.value);
    counts.push_back(detail::reading_weight(r));
  }
  BaselineReading typical;
  typical.origin = spec.source;
  typical.value = stats::median(values).value_or(1.0);
  const double count = std::round(stats::median(counts).value_or(1.0));
  typical.count = static_cast<std::uint32_t>(std::clamp(count, 1.0, 4294967295.0));
  return typical;
}

bool is_known(const SignalBaseline& record) { return record.readiness == BaselineReadiness::Known; }

}  // namespace

std::string baseline_key(std::string_view kind) {
  if (kind.starts_with("lab:") || kind == "symptom" || kind.starts_with("symptom:")) {
    return std::string(kind);
  }
  return std::string(rules::canonical_kind(kind));
}

std::int64_t day_of(std::int64_t ms) {
  std::int64_t day = ms / kMsPerDay;
  if (ms % kMsPerDay < 0) --day;
  return day;
}

SignalBaseline compute(const BaselineInput& input) {
  SignalBaseline record = evaluate_baseline(input);
  if (is_known(record)) {
    record.known_in_days = 0;
    return record;
  }
  if (record.range_class == UsualRangeClass::Lab ||
      record.range_class == UsualRangeClass::Unsupported) {
    return record;
  }
  const KindSpec spec = rules::spec_for_kind(record.kind);
  const std::int64_t horizon =
      static_cast<std::int64_t>(range_policy(record.range_class).window_days);
  const std::int64_t limit = std::min(horizon, kMaxSteps);
  const BaselineReading typical = typical_reading(input.readings, spec);
  const std::int64_t today = day_of(input.as_of_ms);

  BaselineInput work = input;
  for (std::int64_t j = 1; j <= limit; ++j) {
    const auto as_of = noon_of(today, j);
    if (!as_of) break;
    work.as_of_ms = *as_of;
    if (record.range_class == UsualRangeClass::Symptoms) {
      work.moments.push_back(*as_of);
    } else {
      // The as-of day of a daily total is still incomplete and left out.
      const auto at = spec.daily_sum ? noon_of(today, j - 1) : as_of;
      if (!at) break;
      BaselineReading r = typical;
      r.at_ms = *at;
      work.readings.push_back(std::move(r));
    }
    if (is_known(evaluate_baseline(work))) {
      record.known_in_days = static_cast<std::uint32_t>(j);
      break;
    }
  }
  return record;
}

std::pair<bool, std::uint32_t> known_in_days_sliding(const BaselineInput& input,
                                                     std::int64_t window_days) {
  const std::int64_t today = day_of(input.as_of_ms);
  // Day arithmetic in 128 bits: any window length is accepted.
  const auto in_window = [&](const BaselineReading& r, std::int64_t end_day) {
    const __int128 d = day_of(r.at_ms);
    return static_cast<__int128>(end_day) - window_days <= d && d < end_day;
  };
  BaselineInput work = input;
  work.readings.clear();
  for (const BaselineReading& r : input.readings) {
    if (in_window(r, today)) work.readings.push_back(r);
  }
  const SignalBaseline first = evaluate_baseline(work);
  if (is_known(first)) return {true, 0};
  if (first.range_class == UsualRangeClass::Symptoms || first.range_class == UsualRangeClass::Lab ||
      first.range_class == UsualRangeClass::Unsupported || window_days < 1) {
    return {false, 0};
  }
  const KindSpec spec = rules::spec_for_kind(first.kind);
  const BaselineReading typical = typical_reading(input.readings, spec);
  std::vector<BaselineReading> accumulated = input.readings;
  const std::int64_t limit = std::min(window_days, kMaxSteps);
  for (std::int64_t j = 1; j <= limit; ++j) {
    const auto at = noon_of(today, j - 1);
    const auto as_of = noon_of(today, j);
    if (!at || !as_of) break;
    BaselineReading r = typical;
    r.at_ms = *at;
    accumulated.push_back(std::move(r));
    const std::int64_t end_day = today + j;
    work.readings.clear();
    for (const BaselineReading& a : accumulated) {
      if (in_window(a, end_day)) work.readings.push_back(a);
    }
    work.as_of_ms = *as_of;
    if (is_known(evaluate_baseline(work))) return {true, static_cast<std::uint32_t>(j)};
  }
  return {false, 0};
}

std::vector<DayUnits> day_units(std::span<const BaselineReading> readings, ReadingSource source,
                                bool daily_sum) {
  std::vector<const BaselineReading*> kept;
  for (const BaselineReading& r : readings) {
    if (r.origin == source && std::isfinite(r.value)) kept.push_back(&r);
  }
  // Every unit of a day, before one unit is chosen for it.
  std::map<std::int64_t, std::set<std::string>> all_units;
  for (const BaselineReading* r : kept) {
    auto& units = all_units[day_of(r->at_ms)];
    if (r->unit) units.insert(*r->unit);
  }
  std::vector<DayUnits> out;
  for (const detail::DayGroup& g : detail::group_by_day(kept)) {
    const detail::DayRecord day = detail::aggregate_day(g, daily_sum);
    DayUnits u;
    const auto& units = all_units[g.day];
    u.units.assign(units.begin(), units.end());
    if (!g.readings.empty()) u.unit = g.readings.front()->unit;
    u.day = g.day;
    u.value = day.value;
    u.readings = day.readings;
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace qm_baseline
