// The classes that do not form their baseline from day values: symptoms are
// counted per 28-day period, workouts per week, and lab values are judged
// against the laboratory's reference range of the latest draw.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "evaluate.h"
#include "qm_baseline/entry.h"

namespace qm_baseline::detail {
namespace {

// The earliest and latest of the times noted.
struct TimeSpan {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;

  void note(std::int64_t t) {
    if (!first || t < *first) first = t;
    if (!last || t > *last) last = t;
  }
};

// Symptoms and workouts both end as a personal band over their counts per
// period, once the statistics of the periods are known.
void finish_personal(SignalBaseline& record, const RangePolicy& policy, const BaselineStats& st,
                     const TimeSpan& used, const std::vector<double>& values, std::int64_t today) {
  record.valid_units = st.units;
  record.readings = st.readings;
  record.span_days = clamp_u32(st.span);
  record.basis_days = clamp_u32(st.span);
  record.coverage = round3(st.coverage);
  record.first_reading_ms = used.first;
  record.last_updated_ms = used.last;
  decide_readiness(record, policy, st, today);
  if (record.readiness == BaselineReadiness::NotEnough) return;
  record.band = usual_band(values);
  record.band_source = BandSource::Personal;
  apply_confidence(record, policy);
}

}  // namespace

void evaluate_symptoms(const BaselineInput& input, const KindSpec& spec, const RangePolicy& policy,
                       std::int64_t today, SignalBaseline& record) {
  constexpr std::int64_t kPeriodDays = 28;
  const std::int64_t periods = static_cast<std::int64_t>(policy.window_days) / kPeriodDays;
  // Period index -> days in it that carried a symptom.
  std::map<std::int64_t, std::set<std::int64_t>> with_data;
  TimeSpan used;
  std::optional<std::int64_t> latest_any;
  const auto period_of = [&](std::int64_t day) -> std::optional<std::int64_t> {
    if (day > today) return std::nullopt;
    const std::int64_t index = (today - day) / kPeriodDays;
    if (index >= periods) return std::nullopt;
    return index;
  };

  for (std::int64_t m : input.moments) {
    const std::int64_t day = day_of(m);
    if (day <= today && (!latest_any || m > *latest_any)) latest_any = m;
    const auto period = period_of(day);
    if (!period) continue;
    with_data[*period];
    used.note(m);
  }
  for (const BaselineReading& r : input.readings) {
    const std::int64_t day = day_of(r.at_ms);
    const auto period = period_of(day);
    if (period && r.origin != ReadingSource::SelfReport) {
      record.excluded_other_sources = add_sat(record.excluded_other_sources, 1);
      continue;
    }
    if (r.origin != spec.source) continue;
    if (day <= today && (!latest_any || r.at_ms > *latest_any)) latest_any = r.at_ms;
    if (!period) continue;
    with_data[*period].insert(day);
    used.note(r.at_ms);
  }
  if (record.excluded_other_sources > 0) push_reason(record, BaselineReason::OtherSourcesExcluded);

  if (with_data.empty()) {
    if (latest_any) {
      record.readiness = BaselineReadiness::Stale;
      push_reason(record, BaselineReason::Stale);
      record.last_updated_ms = latest_any;
      record.more_needed = 1;
    } else {
      record.readiness = BaselineReadiness::NoData;
      push_reason(record, BaselineReason::NoReadings);
      record.more_needed = policy.min_units_forming;
    }
    return;
  }

  const std::int64_t oldest = with_data.rbegin()->first;
  std::vector<double> values;
  std::uint32_t readings = 0;
  for (const auto& [period, days] : with_data) {
    values.push_back(static_cast<double>(days.size()));
    readings = add_sat(readings, days.size());
  }
  BaselineStats st;
  st.units = clamp_u32(static_cast<std::int64_t>(with_data.size()));
  st.readings = readings;
  st.first_day = today - kPeriodDays * oldest - (kPeriodDays - 1);
  st.last_day = day_of(*used.last);
  st.span = kPeriodDays * (oldest + 1);
  // Coverage counts periods against periods.
  st.coverage_units = oldest + 1;
  st.coverage_window_units = static_cast<std::int64_t>(policy.coverage_days) / kPeriodDays;
  st.covered = st.units;
  st.coverage = static_cast<double>(st.units) / static_cast<double>(oldest + 1);
  st.weeks = 0;

  finish_personal(record, policy, st, used, values, today);
}

void evaluate_lab(const BaselineInput& input, std::int64_t today, SignalBaseline& record) {
  std::vector<const LabDraw*> draws;
  for (const LabDraw& d : input.lab_draws) {
    const std::int64_t day = day_of(d.at_ms);
    if (day < today - 3649 || day > today || !std::isfinite(d.value)) continue;
    draws.push_back(&d);
  }
  std::stable_sort(draws.begin(), draws.end(),
                   [](const LabDraw* a, const LabDraw* b) { return a->at_ms < b->at_ms; });
  if (draws.empty()) {
    record.readiness = BaselineReadiness::NoData;
    push_reason(record, BaselineReason::NoReadings);
    record.more_needed = 1;
    return;
  }
  const LabDraw& first = *draws.front();
  const LabDraw& last = *draws.back();
  record.valid_units = clamp_u32(static_cast<std::int64_t>(draws.size()));
  record.readings = record.valid_units;
  record.span_days =
      clamp_u32(std::max<std::int64_t>(day_of(last.at_ms) - day_of(first.at_ms), 0) + 1);
  record.first_reading_ms = first.at_ms;
  record.last_updated_ms = last.at_ms;
  record.value_unit = last.unit.value_or(std::string());

  std::optional<ReferenceRange> range;
  if (last.reference_range) range = parse_reference_range(*last.reference_range);
  if (range) {
    record.readiness = BaselineReadiness::Known;
    record.band = BaselineBand{range->low, std::nullopt, range->high};
    record.band_source = BandSource::LabReference;
    record.confidence = BaselineConfidence::Full;
    push_reason(record, BaselineReason::LabRangeOnly);
  } else {
    record.readiness = BaselineReadiness::NotEnough;
    push_reason(record, BaselineReason::NoLabRange);
    record.more_needed = 0;
  }
}

void evaluate_workouts(const BaselineInput& input, const KindSpec& spec, const RangePolicy& policy,
                       std::int64_t today, SignalBaseline& record) {
  const std::int64_t weeks = static_cast<std::int64_t>(policy.window_days) / 7;
  std::map<std::int64_t, std::uint32_t> per_week;
  TimeSpan used;
  std::optional<std::int64_t> latest_any;
  for (const BaselineReading& r : input.readings) {
    const std::int64_t day = day_of(r.at_ms);
    if (day > today) continue;
    const std::int64_t week = (today - day) / 7;
    if (r.origin == spec.source && (!latest_any || r.at_ms > *latest_any)) latest_any = r.at_ms;
    if (week >= weeks) continue;
    if (r.origin != spec.source) {
      record.excluded_other_sources = add_sat(record.excluded_other_sources, 1);
      continue;
    }
    per_week[week] = add_sat(per_week[week], 1);
    used.note(r.at_ms);
  }
  if (record.excluded_other_sources > 0) push_reason(record, BaselineReason::OtherSourcesExcluded);

  if (per_week.empty()) {
    if (latest_any) {
      record.readiness = BaselineReadiness::Stale;
      push_reason(record, BaselineReason::Stale);
      record.last_updated_ms = latest_any;
      record.more_needed = 1;
    } else {
      record.readiness = record.excluded_other_sources > 0 ? BaselineReadiness::NotEnough
                                                           : BaselineReadiness::NoData;
      push_reason(record, BaselineReason::NoReadings);
      record.more_needed = policy.min_units_forming;
    }
    return;
  }

  const std::int64_t oldest = per_week.rbegin()->first;
  std::vector<double> values;
  std::uint32_t workouts = 0;
  for (std::int64_t w = 0; w <= oldest; ++w) {
    const auto it = per_week.find(w);
    const std::uint32_t count = it == per_week.end() ? 0 : it->second;
    values.push_back(count);
    workouts = add_sat(workouts, count);
  }
  BaselineStats st;
  st.units = clamp_u32(oldest + 1);
  st.readings = workouts;
  st.first_day = today - 7 * oldest - 6;
  st.last_day = day_of(*used.last);
  st.span = 7 * (oldest + 1);
  st.coverage_units = oldest + 1;
  st.coverage_window_units = weeks;
  st.covered = clamp_u32(static_cast<std::int64_t>(per_week.size()));
  st.weeks = st.covered;
  st.coverage = static_cast<double>(per_week.size()) / static_cast<double>(oldest + 1);

  finish_personal(record, policy, st, used, values, today);
}

}  // namespace qm_baseline::detail
