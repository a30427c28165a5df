// Daily aggregation.
#include "qm_protocol/aggregator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

namespace qm_protocol {
namespace {

using qm_base::Json;
using S = AggregationStrategy;

// r(x): one decimal, halves up; null when not finite.
Json rounded(double x) {
  const double r = std::floor(x * 10 + 0.5) / 10;
  return std::isfinite(r) ? Json(r) : Json(nullptr);
}

// Ascending with every NaN after every number: a strict weak order, so the
// sort stays defined whatever the values.
bool less_nan_last(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

std::size_t percentile_index(std::size_t n, double q) {
  const double position = std::round(static_cast<double>(n - 1) * q);
  return std::min(n - 1, static_cast<std::size_t>(position));
}

Json statistics(const std::vector<double>& values) {
  const std::size_t n = values.size();
  double min = values.front();
  double max = values.front();
  double sum = 0;
  for (const double x : values) {
    if (std::isnan(min) || x < min) min = x;
    if (std::isnan(max) || x > max) max = x;
    sum += x;
  }
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const double x : values) squares += (x - mean) * (x - mean);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end(), less_nan_last);
  Json out = Json::object();
  out["min"] = rounded(min);
  out["max"] = rounded(max);
  out["mean"] = rounded(mean);
  out["std"] = rounded(std::sqrt(squares / static_cast<double>(n)));
  out["p50"] = rounded(sorted[percentile_index(n, 0.5)]);
  out["p95"] = rounded(sorted[percentile_index(n, 0.95)]);
  out["count"] = static_cast<std::uint64_t>(n);
  return out;
}

std::optional<double> number(const Json& value) { return qm_base::as_f64(value); }

std::vector<double> member_numbers(const std::vector<const NormalizedHealthEvent*>& group,
                                   std::string_view key) {
  std::vector<double> out;
  for (const auto* event : group) {
    if (auto x = qm_base::get_f64(event->value, key)) out.push_back(*x);
  }
  return out;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::optional<Json> reduce(std::string_view event_type, S strategy,
                           const std::vector<const NormalizedHealthEvent*>& group,
                           std::uint32_t count) {
  std::vector<double> numbers;
  numbers.reserve(group.size());
  for (const auto* event : group) {
    if (auto x = number(event->value)) numbers.push_back(*x);
  }
  switch (strategy) {
    case S::ContinuousStats: {
      if (event_type == "BLOOD_PRESSURE") {
        const auto systolic = member_numbers(group, "systolic");
        const auto diastolic = member_numbers(group, "diastolic");
        Json out = Json::object();
        out["systolic"] = systolic.empty() ? Json(nullptr) : statistics(systolic);
        out["diastolic"] = diastolic.empty() ? Json(nullptr) : statistics(diastolic);
        out["count"] = count;
        return out;
      }
      if (numbers.empty()) return std::nullopt;
      return statistics(numbers);
    }
    case S::DailySum: {
      if (numbers.empty()) return std::nullopt;
      double sum = 0;
      for (const double x : numbers) sum += x;
      Json out = Json::object();
      out["sum"] = rounded(sum);
      out["mean_per_record"] = rounded(sum / static_cast<double>(numbers.size()));
      out["count"] = static_cast<std::uint64_t>(numbers.size());
      return out;
    }
    case S::Latest: {
      const NormalizedHealthEvent* latest = group.front();
      for (const auto* event : group) {
        if (event->start_time >= latest->start_time) latest = event;
      }
      const auto value = number(latest->value);
      if (!value) return std::nullopt;
      Json out = Json::object();
      out["latest"] = rounded(*value);
      out["min"] = rounded(*std::min_element(numbers.begin(), numbers.end(), less_nan_last));
      out["max"] = rounded(*std::max_element(numbers.begin(), numbers.end(), less_nan_last));
      out["count"] = static_cast<std::uint64_t>(numbers.size());
      return out;
    }
    case S::EventCount: {
      std::int64_t total = 0;
      for (const auto* event : group) {
        const Json* duration = qm_base::get_member(event->value, "duration_seconds");
        if (duration == nullptr) continue;
        if (const auto seconds = qm_base::as_i64(*duration))
          total = saturating_add(total, *seconds);
      }
      Json out = Json::object();
      out["count"] = count;
      out["total_duration_seconds"] = total;
      return out;
    }
  }
  return std::nullopt;
}

bool ascii_day(std::string_view day) {
  return std::all_of(day.begin(), day.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string_view as_str(AggregationStrategy strategy) {
  switch (strategy) {
    case S::ContinuousStats:
      return "continuous_stats";
    case S::DailySum:
      return "daily_sum";
    case S::Latest:
      return "latest";
    case S::EventCount:
      return "event_count";
  }
  return "continuous_stats";
}

AggregationStrategy strategy_for_event_type(std::string_view event_type) {
  static const auto table = [] {
    std::unordered_map<std::string_view, S> out;
    for (std::string_view type : {"STEPS",
                                  "ACTIVE_ENERGY",
                                  "BASAL_ENERGY",
                                  "DISTANCE_WALKING_RUNNING",
                                  "DISTANCE_CYCLING",
                                  "FLIGHTS_CLIMBED",
                                  "EXERCISE_TIME",
                                  "STAND_TIME",
                                  "MOVE_TIME",
                                  "DIETARY_PROTEIN",
                                  "PROTEIN",
                                  "DIETARY_CARBOHYDRATES",
                                  "CARBOHYDRATES",
                                  "DIETARY_FIBER",
                                  "FIBER",
                                  "DIETARY_ENERGY",
                                  "DIETARY_WATER",
                                  "DIETARY_FAT",
                                  "DIETARY_SUGAR",
                                  "DIETARY_SODIUM",
                                  "DIETARY_CAFFEINE"}) {
      out.emplace(type, S::DailySum);
    }
    for (std::string_view type :
         {"RESTING_HEART_RATE", "WALKING_HEART_RATE", "BODY_WEIGHT", "BODY_MASS_INDEX",
          "BODY_FAT_PERCENTAGE", "LEAN_MASS", "HEIGHT", "WAIST_CIRCUMFERENCE", "VO2_MAX"}) {
      out.emplace(type, S::Latest);
    }
    out.emplace("MINDFUL_SESSION", S::EventCount);
    return out;
  }();
  const auto it = table.find(event_type);
  return it == table.end() ? S::ContinuousStats : it->second;
}

std::string_view signal_kind_for_event_type(std::string_view event_type) {
  static const auto table = [] {
    std::unordered_map<std::string_view, std::string_view> out;
    // Each of these is filed under its own name in lower case.
    static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
        {"STEPS", "steps"},
        {"HEART_RATE", "heart_rate"},
        {"WORKOUT", "workout"},
        {"BLOOD_GLUCOSE", "blood_glucose"},
        {"OXYGEN_SATURATION", "oxygen_saturation"},
        {"BASAL_BODY_TEMPERATURE", "basal_body_temperature"},
        {"RESTING_HEART_RATE", "resting_heart_rate"},
        {"WALKING_HEART_RATE", "walking_heart_rate"},
        {"BODY_WEIGHT", "body_weight"},
        {"BODY_FAT_PERCENTAGE", "body_fat_percentage"},
        {"LEAN_MASS", "lean_mass"},
        {"HEIGHT", "height"},
        {"WAIST_CIRCUMFERENCE", "waist_circumference"},
        {"ACTIVE_ENERGY", "active_energy"},
        {"BASAL_ENERGY", "basal_energy"},
        {"DISTANCE_WALKING_RUNNING", "distance_walking_running"},
        {"DISTANCE_CYCLING", "distance_cycling"},
        {"FLIGHTS_CLIMBED", "flights_climbed"},
        {"EXERCISE_TIME", "exercise_time"},
        {"STAND_TIME", "stand_time"},
        {"MOVE_TIME", "move_time"},
        {"BLOOD_PRESSURE", "blood_pressure"},
        {"MINDFUL_SESSION", "mindful_session"},
        {"VO2_MAX", "vo2_max"},
        {"HEART_RATE_RECOVERY", "heart_rate_recovery"},
        {"SLEEPING_WRIST_TEMPERATURE", "sleeping_wrist_temperature"},
        {"SLEEPING_BREATHING_DISTURBANCES", "sleeping_breathing_disturbances"},
        {"ENVIRONMENTAL_AUDIO_EXPOSURE", "environmental_audio_exposure"},
        {"HEADPHONE_AUDIO_EXPOSURE", "headphone_audio_exposure"},
        {"DIETARY_PROTEIN", "dietary_protein"},
        {"DIETARY_CARBOHYDRATES", "dietary_carbohydrates"},
        {"DIETARY_FIBER", "dietary_fiber"},
        {"DIETARY_ENERGY", "dietary_energy"},
        {"DIETARY_WATER", "dietary_water"},
        {"DIETARY_FAT", "dietary_fat"},
        {"DIETARY_SUGAR", "dietary_sugar"},
        {"DIETARY_SODIUM", "dietary_sodium"},
        {"DIETARY_CAFFEINE", "dietary_caffeine"},
        {"STRESS_INDEX", "stress_index"},
        {"PARASYMPATHETIC_ACTIVITY", "parasympathetic_activity"},
        {"CARDIAC_WORKLOAD", "cardiac_workload"},
        {"BODY_TEMPERATURE", "body_temperature"},
        {"RESPIRATORY_RATE", "respiratory_rate"},
        {"SLEEP_INTERVAL", "sleep_analysis"},
        {"HEART_RATE_VARIABILITY", "hrv"},
        {"BODY_MASS_INDEX", "bmi"},
        {"PROTEIN", "dietary_protein"},
        {"CARBOHYDRATES", "dietary_carbohydrates"},
        {"FIBER", "dietary_fiber"},
    };
    for (const auto& [type, kind] : kRows) out.emplace(type, kind);
    return out;
  }();
  const auto it = table.find(event_type);
  return it == table.end() ? std::string_view("unknown") : it->second;
}

std::vector<DailyAggregate> aggregate_events(std::span<const NormalizedHealthEvent> events) {
  // Ordered by (day, event type), the order of the result.
  std::map<std::pair<std::string_view, std::string_view>, std::vector<const NormalizedHealthEvent*>>
      groups;
  for (const auto& event : events) {
    if (event.start_time.size() < 10) continue;
    const std::string_view day = std::string_view(event.start_time).substr(0, 10);
    if (!ascii_day(day)) continue;
    groups[{day, event.event_type}].push_back(&event);
  }

  std::vector<DailyAggregate> out;
  out.reserve(groups.size());
  for (const auto& [key, group] : groups) {
    const S strategy = strategy_for_event_type(key.second);
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(group.size(), std::numeric_limits<std::uint32_t>::max()));
    auto aggregates = reduce(key.second, strategy, group, count);
    if (!aggregates) continue;
    DailyAggregate aggregate;
    aggregate.day = key.first;
    aggregate.event_type = key.second;
    aggregate.signal_kind = signal_kind_for_event_type(key.second);
    aggregate.strategy = as_str(strategy);
    aggregate.unit = group.front()->unit;
    const auto [first, last] = std::minmax_element(
        group.begin(), group.end(),
        [](const auto* a, const auto* b) { return a->start_time < b->start_time; });
    aggregate.first_ts = (*first)->start_time;
    aggregate.last_ts = (*last)->start_time;
    aggregate.aggregates = std::move(*aggregates);
    aggregate.count = count;
    out.push_back(std::move(aggregate));
  }
  return out;
}

}  // namespace qm_protocol
