#include "qm_baseline/baseline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "evaluate.h"
#include "qm_baseline/entry.h"
#include "qm_baseline/stats.h"
#include "qm_baseline/units.h"

namespace qm_baseline {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

using BU = BaselineUnit;
using BCf = BaselineConfidence;

// Per usual-range class, in the order of UsualRangeClass.
const std::array<RangePolicy, 10> kPolicies{{
    // DenseDaily
    {5.0, 365, 28, 0.6, 90, 0, 0, 14, 28, 7, 0, 21, 0, 7, true, 183, true, BU::Day, BCf::Full},
    // HomeBloodPressure
    {5.0, 90, 0, 0, 90, 0, 0, 90, 28, 3, 0, 6, 12, 3, false, 0, true, BU::Day, BCf::Full},
    // BodyComposition
    {5.0, 90, 21, 0, 90, 4, 8, 90, 28, 3, 0, 8, 0, 3, false, 0, true, BU::Day, BCf::Full},
    // Mood
    {std::nullopt, 365, 28, 0, 90, 3, 4, 30, 28, 7, 0, 14, 0, 7, true, 183, true, BU::Day,
     BCf::Partial},
    // Symptoms
    {std::nullopt, 168, 84, 0.5, 168, 0, 0, 56, 0, 1, 0, 3, 0, 0, false, 0, true, BU::Period,
     BCf::Partial},
    // Lab
    {std::nullopt, 3650, 0, 0, 0, 0, 0, kNever, 0, 1, 0, 1, 0, 0, false, 0, true, BU::Draw,
     BCf::Full},
    // Vo2Max
    {5.0, 365, 28, 0, 90, 0, 0, 60, 90, 3, 0, 6, 0, 3, false, 0, true, BU::Day, BCf::Estimated},
    // FaceScan
    {5.0, 365, 56, 0, 90, 0, 0, 90, 90, 2, 0, 6, 0, 3, false, 0, false, BU::Day, BCf::Estimated},
    // Workouts
    {std::nullopt, 182, 56, 0, 182, 0, 0, 42, 0, 4, 2, 8, 4, 0, false, 0, true, BU::Week,
     BCf::Partial},
    // Unsupported
    {std::nullopt, 0, 0, 0, 0, 0, 0, 0, 0, kU32Max, 0, kU32Max, 0, 0, false, 0, true, BU::Day,
     BCf::Outline},
}};

constexpr std::array<std::string_view, 17> kReasonTexts{
    "unsupported_kind",
    "no_readings",
    "few_units",
    "few_readings",
    "short_span",
    "low_coverage",
    "few_weeks",
    "stale",
    "device_change",
    "outliers_excluded",
    "other_sources_excluded",
    "first_day_discarded",
    "partial_day_excluded",
    "self_report_cap",
    "estimate_cap",
    "lab_range_only",
    "no_lab_range",
};

// The first millisecond of a day; days whose start lies before the earliest
// representable time start there.
std::int64_t day_start_ms(std::int64_t day) {
  std::int64_t ms = 0;
  if (__builtin_mul_overflow(day, kMsPerDay, &ms)) return std::numeric_limits<std::int64_t>::min();
  return ms;
}

// The latest reading before `window_start` of the kind's source with a finite
// value: the previous measurement.
const BaselineReading* latest_before(const BaselineInput& input, const KindSpec& spec,
                                     std::int64_t window_start) {
  const BaselineReading* latest = nullptr;
  for (const BaselineReading& r : input.readings) {
    if (r.origin != spec.source || !std::isfinite(r.value)) continue;
    if (day_of(r.at_ms) >= window_start) continue;
    if (!latest || r.at_ms > latest->at_ms) latest = &r;
  }
  return latest;
}

// Cuts the day records into runs of one instrument; a change is where a run
// of at least 3 days follows another of at least 3 days. Returns the change
// days and keeps the records from the last change on.
std::vector<std::int64_t> cut_at_instrument_changes(std::vector<detail::DayRecord>& days) {
  std::vector<std::int64_t> changes;
  std::size_t last_change_index = 0;
  std::size_t prev_start = 0;
  std::size_t prev_len = 0;
  std::size_t i = 0;
  bool first_run = true;
  while (i < days.size()) {
    std::size_t j = i + 1;
    while (j < days.size() && days[j].instrument == days[i].instrument) ++j;
    const std::size_t len = j - i;
    if (!first_run && prev_len >= 3 && len >= 3) {
      changes.push_back(days[i].day);
      last_change_index = i;
    }
    prev_start = i;
    prev_len = len;
    first_run = false;
    i = j;
  }
  (void)prev_start;
  if (last_change_index > 0) {
    days.erase(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(last_change_index));
  }
  return changes;
}

std::vector<double> values_of(const std::vector<detail::DayRecord>& days) {
  std::vector<double> values;
  values.reserve(days.size());
  for (const auto& d : days) values.push_back(d.value);
  return values;
}

void exclude_outliers(SignalBaseline& record, std::vector<detail::DayRecord>& days) {
  const std::vector<double> values = values_of(days);
  const auto m = stats::median(values);
  const auto d = stats::mad(values);
  if (!m || !d || !(*d > 0)) return;
  // The MAD scaled to a standard deviation (1.4826), times the tolerance of 5.
  const double tolerance = 7.413 * *d;
  const std::size_t before = days.size();
  std::erase_if(
      days, [&](const detail::DayRecord& r) { return !(std::fabs(r.value - *m) <= tolerance); });
  record.excluded_outliers = detail::clamp_u32(static_cast<std::int64_t>(before - days.size()));
  if (record.excluded_outliers > 0) detail::push_reason(record, BaselineReason::OutliersExcluded);
}

// Drops the first day of each measuring series of 3 days or more (a new series
// starts after a gap of more than 14 days), except where the first series
// continues a measurement from before the window.
void discard_first_days(SignalBaseline& record, std::vector<detail::DayRecord>& days,
                        const BaselineReading* previous) {
  std::vector<detail::DayRecord> kept;
  kept.reserve(days.size());
  std::uint32_t dropped = 0;
  std::size_t i = 0;
  bool first_cluster = true;
  while (i < days.size()) {
    std::size_t j = i + 1;
    while (j < days.size() && days[j].day - days[j - 1].day <= 14) ++j;
    bool drop = j - i >= 3;
    if (drop && first_cluster && previous && days[i].day - day_of(previous->at_ms) <= 14) {
      drop = false;
    }
    for (std::size_t k = drop ? i + 1 : i; k < j; ++k) kept.push_back(std::move(days[k]));
    if (drop) ++dropped;
    first_cluster = false;
    i = j;
  }
  days = std::move(kept);
  record.discarded_first_days = dropped;
  if (dropped > 0) detail::push_reason(record, BaselineReason::FirstDayDiscarded);
}

void rolling_medians(SignalBaseline& record, const RangePolicy& policy,
                     const std::vector<detail::DayRecord>& days, std::int64_t window_start,
                     std::int64_t today) {
  const std::int64_t recent = static_cast<std::int64_t>(policy.recent_days);
  const std::size_t need = std::max<std::uint32_t>(policy.min_rolling_units, 1);
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::vector<double> window;
  std::optional<std::int64_t> last_point_day;
  for (std::int64_t d = std::max(window_start, days.front().day); d <= today; ++d) {
    while (hi < days.size() && days[hi].day <= d) ++hi;
    while (lo < hi && days[lo].day <= d - recent) ++lo;
    if (hi - lo < need) continue;
    window.clear();
    for (std::size_t k = lo; k < hi; ++k) window.push_back(days[k].value);
    // Day values are finite: sorting the private window in place is the
    // median of the statistics module without its copy.
    std::sort(window.begin(), window.end());
    const auto m = stats::quantile_sorted(window, 0.5);
    if (!m) continue;
    record.rolling.push_back({day_start_ms(d), *m, static_cast<std::uint32_t>(hi - lo)});
    last_point_day = d;
  }
  if (last_point_day == today) {
    record.recent_median = record.rolling.back().median;
    record.recent_units = record.rolling.back().units;
  } else {
    std::uint32_t n = 0;
    for (const auto& r : days) {
      if (r.day > today - recent) ++n;
    }
    record.recent_units = n;
  }
}

bool year_comparison(const SignalBaseline& record, const RangePolicy& policy,
                     const BaselineInput& input, const KindSpec& spec,
                     const std::vector<detail::DayRecord>& days, std::int64_t today) {
  if (record.readiness != BaselineReadiness::Known || !policy.year_compare) return false;
  if (days.size() < policy.year_min_units || !record.instrument_changes_ms.empty()) return false;
  std::optional<std::int64_t> earliest;
  for (const BaselineReading& r : input.readings) {
    if (r.origin != spec.source || !std::isfinite(r.value)) continue;
    const std::int64_t d = day_of(r.at_ms);
    if (d > today) continue;
    if (!earliest || d < *earliest) earliest = d;
  }
  if (!earliest || today - *earliest < 364) return false;
  std::set<std::int64_t> months;
  for (const auto& r : days) {
    if (today - r.day <= 359) months.insert((today - r.day) / 30);
  }
  return months.size() >= 10;
}

void evaluate_days(const BaselineInput& input, const KindSpec& spec, const RangePolicy& policy,
                   std::int64_t today, std::int64_t window_start, SignalBaseline& record) {
  std::vector<const BaselineReading*> kept;
  kept.reserve(input.readings.size());
  bool partial_day = false;
  for (const BaselineReading& r : input.readings) {
    const std::int64_t d = day_of(r.at_ms);
    if (d < window_start || d > today) continue;
    if (!std::isfinite(r.value)) continue;
    if (r.origin != spec.source) {
      record.excluded_other_sources = detail::add_sat(record.excluded_other_sources, 1);
      continue;
    }
    if (spec.daily_sum && d == today) {
      partial_day = true;
      continue;
    }
    kept.push_back(&r);
  }
  if (record.excluded_other_sources > 0) {
    detail::push_reason(record, BaselineReason::OtherSourcesExcluded);
  }
  if (partial_day) detail::push_reason(record, BaselineReason::PartialDayExcluded);

  std::vector<detail::DayRecord> days;
  for (const detail::DayGroup& g : detail::group_by_day(kept)) {
    days.push_back(detail::aggregate_day(g, spec.daily_sum));
  }

  const std::vector<std::int64_t> changes = cut_at_instrument_changes(days);
  for (std::int64_t d : changes) record.instrument_changes_ms.push_back(day_start_ms(d));
  if (!changes.empty()) detail::push_reason(record, BaselineReason::DeviceChange);

  if (policy.outlier_k && !spec.daily_sum && days.size() >= 7) exclude_outliers(record, days);

  if (spec.range_class == UsualRangeClass::HomeBloodPressure) {
    discard_first_days(record, days, latest_before(input, spec, window_start));
  }

  if (days.empty()) {
    if (const BaselineReading* older = latest_before(input, spec, window_start)) {
      record.readiness = BaselineReadiness::Stale;
      detail::push_reason(record, BaselineReason::Stale);
      record.last_updated_ms = older->at_ms;
    } else {
      const bool excluded = record.excluded_other_sources > 0 || !changes.empty() ||
                            record.excluded_outliers > 0 || partial_day;
      record.readiness = excluded ? BaselineReadiness::NotEnough : BaselineReadiness::NoData;
      detail::push_reason(record, BaselineReason::NoReadings);
    }
    record.more_needed = policy.min_units_forming;
    return;
  }

  detail::BaselineStats st;
  st.first_day = days.front().day;
  st.last_day = days.back().day;
  st.span = st.last_day - st.first_day + 1;
  const std::int64_t last_complete = spec.daily_sum ? today - 1 : today;
  const std::int64_t coverage_days = static_cast<std::int64_t>(policy.coverage_days);
  const std::int64_t cov_start = std::max(last_complete + 1 - coverage_days, st.first_day);
  st.coverage_units = std::max<std::int64_t>(last_complete + 1 - cov_start, 1);
  st.coverage_window_units = coverage_days;
  std::set<std::int64_t> weeks;
  std::uint32_t readings = 0;
  std::int64_t first_ms = days.front().first_ms;
  std::int64_t last_ms = days.front().last_ms;
  for (const auto& r : days) {
    if (r.day >= cov_start) ++st.covered;
    const std::int64_t week = (last_complete - r.day) / 7;
    if (week < static_cast<std::int64_t>(policy.weeks_considered)) weeks.insert(week);
    readings = detail::add_sat(readings, r.readings);
    first_ms = std::min(first_ms, r.first_ms);
    last_ms = std::max(last_ms, r.last_ms);
  }
  st.coverage = static_cast<double>(st.covered) / static_cast<double>(st.coverage_units);
  st.weeks = static_cast<std::uint32_t>(weeks.size());
  st.units = detail::clamp_u32(static_cast<std::int64_t>(days.size()));
  st.readings = readings;

  record.valid_units = st.units;
  record.readings = st.readings;
  record.span_days = detail::clamp_u32(st.span);
  record.basis_days = detail::clamp_u32(st.coverage_units);
  record.coverage = detail::round3(st.coverage);
  record.instrument = days.back().instrument;
  record.first_reading_ms = first_ms;
  record.last_updated_ms = last_ms;
  detail::decide_readiness(record, policy, st, today);

  record.year_to_compare = year_comparison(record, policy, input, spec, days, today);

  bool band = false;
  switch (record.readiness) {
    case BaselineReadiness::Known:
      band = true;
      break;
    case BaselineReadiness::Forming:
      band = policy.band_while_forming;
      break;
    case BaselineReadiness::Stale:
      band = policy.band_while_forming ||
             (st.units >= policy.min_units_known &&
              st.span >= static_cast<std::int64_t>(policy.min_span_days) &&
              st.readings >= policy.min_readings_known);
      break;
    default:
      break;
  }
  if (band) {
    record.band = usual_band(values_of(days));
    record.band_source = BandSource::Personal;
  }
  if (band || policy.band_while_forming) rolling_medians(record, policy, days, window_start, today);
  detail::apply_confidence(record, policy);
}

}  // namespace

std::string_view reason_text(BaselineReason reason) {
  const auto i = static_cast<std::size_t>(reason);
  return i < kReasonTexts.size() ? kReasonTexts[i] : std::string_view("unsupported_kind");
}

const RangePolicy& range_policy(UsualRangeClass range_class) {
  const auto i = static_cast<std::size_t>(range_class);
  return kPolicies[i < kPolicies.size() ? i : kPolicies.size() - 1];
}

std::int64_t days_per_unit(BaselineUnit unit) {
  switch (unit) {
    case BaselineUnit::Week:
      return 7;
    case BaselineUnit::Period:
      return 28;
    case BaselineUnit::Day:
    case BaselineUnit::Draw:
      break;
  }
  return 1;
}

SignalBaseline evaluate_baseline(const BaselineInput& input) {
  SignalBaseline record;
  record.kind = baseline_key(input.kind);
  const KindSpec spec = rules::spec_for_kind(record.kind);
  const RangePolicy& policy = range_policy(spec.range_class);
  record.value_unit = std::string(units::canonical_unit(record.kind));
  record.as_of_ms = input.as_of_ms;
  record.window_days = static_cast<std::uint32_t>(policy.window_days);
  record.unit = policy.unit;
  record.metric_class = spec.metric_class;
  record.range_class = spec.range_class;

  const std::int64_t today = day_of(input.as_of_ms);
  const std::int64_t window_start = today - static_cast<std::int64_t>(policy.window_days) + 1;
  switch (spec.range_class) {
    case UsualRangeClass::Symptoms:
      detail::evaluate_symptoms(input, spec, policy, today, record);
      break;
    case UsualRangeClass::Lab:
      detail::evaluate_lab(input, today, record);
      break;
    case UsualRangeClass::Workouts:
      detail::evaluate_workouts(input, spec, policy, today, record);
      break;
    case UsualRangeClass::Unsupported:
      detail::push_reason(record, BaselineReason::UnsupportedKind);
      break;
    default:
      evaluate_days(input, spec, policy, today, window_start, record);
      break;
  }
  std::sort(record.reasons.begin(), record.reasons.end());
  record.reasons.erase(std::unique(record.reasons.begin(), record.reasons.end()),
                       record.reasons.end());
  return record;
}

namespace detail {

std::vector<DayGroup> group_by_day(const std::vector<const BaselineReading*>& kept) {
  // Sorting (day, position) pairs keeps input order inside a day and computes
  // each reading's day once.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) order.emplace_back(day_of(kept[i]->at_ms), i);
  std::sort(order.begin(), order.end());
  std::vector<DayGroup> groups;
  for (const auto& [d, i] : order) {
    if (groups.empty() || groups.back().day != d) groups.push_back({d, {}});
    groups.back().readings.push_back(kept[i]);
  }

  // The number of days on which each unit (a missing unit included) appears.
  std::map<std::optional<std::string_view>, std::uint32_t> unit_days;
  std::vector<std::optional<std::string_view>> day_units;
  for (const DayGroup& g : groups) {
    day_units.clear();
    for (const BaselineReading* r : g.readings) {
      const std::optional<std::string_view> u =
          r->unit ? std::optional<std::string_view>(*r->unit) : std::nullopt;
      if (std::find(day_units.begin(), day_units.end(), u) == day_units.end()) {
        day_units.push_back(u);
      }
    }
    for (const auto& u : day_units) ++unit_days[u];
  }
  if (unit_days.size() < 2) return groups;

  const auto better = [&](const std::optional<std::string_view>& a,
                          const std::optional<std::string_view>& b) {
    const std::uint32_t ca = unit_days[a];
    const std::uint32_t cb = unit_days[b];
    if (ca != cb) return ca > cb;
    if (a.has_value() != b.has_value()) return a.has_value();
    return a.has_value() && *a < *b;
  };
  for (DayGroup& g : groups) {
    std::optional<std::optional<std::string_view>> preferred;
    bool mixed = false;
    for (const BaselineReading* r : g.readings) {
      const std::optional<std::string_view> u =
          r->unit ? std::optional<std::string_view>(*r->unit) : std::nullopt;
      if (!preferred) {
        preferred = u;
      } else if (*preferred != u) {
        mixed = true;
        if (better(u, *preferred)) preferred = u;
      }
    }
    if (!mixed) continue;
    std::erase_if(g.readings, [&](const BaselineReading* r) {
      const std::optional<std::string_view> u =
          r->unit ? std::optional<std::string_view>(*r->unit) : std::nullopt;
      return u != *preferred;
    });
  }
  return groups;
}

DayRecord aggregate_day(const DayGroup& group, bool daily_sum) {
  DayRecord out;
  out.day = group.day;
  const auto& rs = group.readings;
  if (rs.empty()) return out;
  out.first_ms = rs.front()->at_ms;
  out.last_ms = rs.front()->at_ms;
  double largest = rs.front()->value;
  double sum = 0;
  for (const BaselineReading* r : rs) {
    out.first_ms = std::min(out.first_ms, r->at_ms);
    out.last_ms = std::max(out.last_ms, r->at_ms);
    out.readings = add_sat(out.readings, reading_weight(*r));
    largest = std::max(largest, r->value);
    sum += r->value;
  }
  const double n = static_cast<double>(rs.size());
  if (daily_sum) {
    out.value = largest;
  } else if (std::isfinite(sum)) {
    out.value = sum / n;
  } else {
    // Finite values whose sum overflows still have a finite mean.
    double mean = 0;
    for (const BaselineReading* r : rs) mean += r->value / n;
    out.value = mean;
  }

  std::map<std::string_view, std::uint32_t> sources;
  for (const BaselineReading* r : rs) {
    if (r->source) ++sources[*r->source];
  }
  std::optional<std::string_view> best;
  std::uint32_t best_count = 0;
  for (const auto& [source, count] : sources) {
    // Ascending order: the first of equal counts is the text that sorts first.
    if (count > best_count) {
      best = source;
      best_count = count;
    }
  }
  if (best) out.instrument = std::string(*best);
  return out;
}

void decide_readiness(SignalBaseline& record, const RangePolicy& policy, const BaselineStats& stats,
                      std::int64_t today) {
  if (stats.units < policy.min_units_forming) {
    record.readiness = BaselineReadiness::NotEnough;
    push_reason(record, BaselineReason::FewUnits);
    record.more_needed = policy.min_units_forming - stats.units;
    return;
  }
  if (stats.readings < policy.min_readings_forming) {
    record.readiness = BaselineReadiness::NotEnough;
    push_reason(record, BaselineReason::FewReadings);
    record.more_needed = policy.min_readings_forming - stats.readings;
    return;
  }
  if (today - stats.last_day > policy.stale_after_days) {
    record.readiness = BaselineReadiness::Stale;
    push_reason(record, BaselineReason::Stale);
    record.more_needed = 1;
    return;
  }
  std::int64_t need = 0;
  bool short_of = false;
  if (stats.units < policy.min_units_known) {
    short_of = true;
    push_reason(record, BaselineReason::FewUnits);
    need = std::max<std::int64_t>(need, policy.min_units_known - stats.units);
  }
  if (stats.readings < policy.min_readings_known) {
    short_of = true;
    push_reason(record, BaselineReason::FewReadings);
    const std::int64_t short_readings =
        static_cast<std::int64_t>(policy.min_readings_known) - stats.readings;
    need = std::max(need, (short_readings + 1) / 2);
  }
  if (stats.span < static_cast<std::int64_t>(policy.min_span_days)) {
    short_of = true;
    push_reason(record, BaselineReason::ShortSpan);
    const std::int64_t missing = std::max<std::int64_t>(
        static_cast<std::int64_t>(policy.min_span_days) - (today - stats.first_day + 1), 1);
    const std::int64_t per = days_per_unit(policy.unit);
    need = std::max(need, (missing + per - 1) / per);
  }
  if (stats.coverage + 0.000000001 < policy.min_coverage) {
    short_of = true;
    push_reason(record, BaselineReason::LowCoverage);
    double short_units = policy.min_coverage * static_cast<double>(stats.coverage_units) -
                         static_cast<double>(stats.covered) - 0.000000001;
    if (stats.coverage_units < stats.coverage_window_units) {
      short_units = short_units / (1.0 - policy.min_coverage);
    }
    const double units = std::max(std::ceil(short_units), 1.0);
    need = std::max(need, static_cast<std::int64_t>(std::min(units, 4294967295.0)));
  }
  if (stats.weeks < policy.min_weeks) {
    short_of = true;
    push_reason(record, BaselineReason::FewWeeks);
    need =
        std::max<std::int64_t>(need, 7 * static_cast<std::int64_t>(policy.min_weeks - stats.weeks));
  }
  if (!short_of) {
    record.readiness = BaselineReadiness::Known;
    record.more_needed = 0;
  } else {
    record.readiness = BaselineReadiness::Forming;
    record.more_needed = clamp_u32(std::max<std::int64_t>(need, 1));
  }
}

void apply_confidence(SignalBaseline& record, const RangePolicy& policy) {
  BaselineConfidence raw = BaselineConfidence::Outline;
  if (record.readiness == BaselineReadiness::Known) raw = BaselineConfidence::Full;
  if (record.readiness == BaselineReadiness::Forming) raw = BaselineConfidence::Partial;
  if (raw > policy.confidence_cap) {
    record.confidence = policy.confidence_cap;
    if (policy.confidence_cap == BaselineConfidence::Partial) {
      push_reason(record, BaselineReason::SelfReportCap);
    } else if (policy.confidence_cap == BaselineConfidence::Estimated) {
      push_reason(record, BaselineReason::EstimateCap);
    }
  } else {
    record.confidence = raw;
  }
}

void push_reason(SignalBaseline& record, BaselineReason reason) {
  record.reasons.push_back(reason);
}

double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = static_cast<std::uint64_t>(a) + std::min<std::uint64_t>(b, kU32Max);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kU32Max));
}

std::uint32_t clamp_u32(std::int64_t value) {
  if (value < 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(value, kU32Max));
}

}  // namespace detail
}  // namespace qm_baseline
