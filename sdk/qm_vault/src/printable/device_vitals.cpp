// Cards of connected-device signals.
#include "qm_vault/device_vitals.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "qm_base/numbers.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

constexpr std::array<VitalSpec, 22> kVitals{{
    {"resting_heart_rate", "Resting heart rate", "bpm", Band{40, 100}},
    {"heart_rate_variability", "Heart rate variability", "ms", std::nullopt},
    {"heart_rate", "Heart rate", "bpm", std::nullopt},
    {"walking_heart_rate", "Walking heart rate", "bpm", std::nullopt},
    {"blood_pressure", "Blood pressure", "mmHg", std::nullopt},
    {"oxygen_saturation", "Oxygen saturation", "%", Band{95, 100}},
    {"respiration_rate", "Respiratory rate", "br/min", Band{12, 20}},
    {"temperature", "Body temperature", "°", std::nullopt},
    {"weight", "Weight", "kg", std::nullopt},
    {"body_mass_index", "Body mass index", "", Band{18.5, 25}},
    {"body_fat_percentage", "Body fat", "%", std::nullopt},
    {"steps", "Steps", "", std::nullopt},
    {"activity_energy", "Active energy", "kcal", std::nullopt},
    {"basal_energy", "Resting energy", "kcal", std::nullopt},
    {"exercise_time", "Exercise minutes", "min", std::nullopt},
    {"distance_walking_running", "Walking + running", "km", std::nullopt},
    {"flights_climbed", "Flights climbed", "", std::nullopt},
    {"stand_time", "Stand minutes", "min", std::nullopt},
    {"sleep_duration", "Sleep duration", "h", std::nullopt},
    {"sleep_stage", "Sleep stages", "", std::nullopt},
    {"vo2_max", "VO₂ max (cardio fitness)", "mL/kg·min", std::nullopt},
    {"heart_rate_recovery", "Heart-rate recovery", "bpm", std::nullopt},
}};

struct Latest {
  double value = 0;
  std::string unit;
  std::string day;
};

std::optional<Latest> latest_of(const VitalSeries& s) {
  if (!s.readings.empty()) {
    const VitalReading* best = &s.readings.front();
    for (const auto& r : s.readings) {
      if (r.time >= best->time) best = &r;
    }
    return Latest{best->value, best->unit, day_prefix(best->time)};
  }
  if (!s.daily.empty()) {
    const DailyAverage* best = &s.daily.front();
    for (const auto& d : s.daily) {
      if (d.day >= best->day) best = &d;
    }
    return Latest{best->avg, "", best->day};
  }
  return std::nullopt;
}

std::vector<TrendPoint> trend_points(const VitalSeries& s) {
  std::vector<TrendPoint> points;
  if (!s.daily.empty()) {
    for (const auto& d : s.daily) points.push_back({d.day, d.avg});
    std::stable_sort(points.begin(), points.end(),
                     [](const TrendPoint& a, const TrendPoint& b) { return a.day < b.day; });
  } else {
    std::map<std::string, std::pair<double, std::size_t>> sums;
    for (const auto& r : s.readings) {
      auto& sum = sums[day_prefix(r.time)];
      sum.first += r.value;
      sum.second += 1;
    }
    for (auto& [day, mean] : daily_means(std::move(sums))) points.push_back({day, mean});
  }
  return keep_last_trend_points(std::move(points));
}

std::string card_number(double v) {
  if (std::fabs(v) >= 100 || std::fabs(v - std::trunc(v)) < 1e-9) {
    return std::to_string(qm_base::round_half_away_to_i64(v));
  }
  return qm_base::fixed_text(v, 1);
}

}  // namespace

std::optional<VitalSpec> vital_spec(std::string_view kind) {
  for (const auto& row : kVitals) {
    if (row.kind == kind) return row;
  }
  return std::nullopt;
}

std::string day_prefix(std::string_view text) {
  std::size_t pos = 0;
  for (int i = 0; i < 10 && pos < text.size(); ++i) {
    auto cp = qm_base::decode_utf8(text, pos);
    pos += cp ? cp->length : 1;
  }
  return std::string(text.substr(0, pos));
}

std::vector<TrendPoint> keep_last_trend_points(std::vector<TrendPoint> points) {
  constexpr std::size_t kMax = 60;
  if (points.size() <= kMax) return points;
  return {points.end() - kMax, points.end()};
}

std::pair<std::string, std::string> series_date_span(const VitalSeries& series) {
  std::vector<std::string> days;
  for (const auto& d : series.daily) days.push_back(d.day);
  for (const auto& r : series.readings) days.push_back(day_prefix(r.time));
  if (days.empty()) return {};
  const std::string* first = &days.front();
  const std::string* last = &days.front();
  for (const auto& d : days) {
    if (d < *first) first = &d;
    if (d >= *last) last = &d;
  }
  return {*first, *last};
}

std::string series_span_text(const VitalSeries& series) {
  auto [first, last] = series_date_span(series);
  if (first.empty()) return "—";
  if (first == last) return display_date(first);
  return display_date(first) + " – " + display_date(last);
}

std::string signal_label(std::string_view kind) {
  if (auto spec = vital_spec(kind)) return std::string(spec->label);
  std::string label(kind);
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

std::optional<std::string> lab_card(const VitalSeriesMap& map, std::string_view kind,
                                    const qm_policy::Redactor& redactor) {
  auto it = map.find(kind);
  auto spec = vital_spec(kind);
  if (it == map.end() || !spec) return std::nullopt;
  const VitalSeries& s = it->second;
  const auto latest = latest_of(s);
  std::string cls = "lab-val-na";
  std::string value = "—";
  std::string unit;
  if (latest) {
    const double v = latest->value;
    cls = spec->normal && (v < spec->normal->low || v > spec->normal->high) ? "lab-val-out"
                                                                            : "lab-val-ok";
    value = card_number(v);
    const std::string_view u = latest->unit.empty() ? spec->unit : std::string_view(latest->unit);
    if (!u.empty()) unit = "<em>" + escape_html(redactor.scrub(u)) + "</em>";
  }
  const std::vector<TrendPoint> points = trend_points(s);
  const std::string chart =
      points.size() > 1 ? trend_sparkline_svg(points, spec->normal) : nochart_html("no trend yet");
  const std::size_t count = std::max(s.readings.size(), s.daily.size());
  const std::string recency = latest && !latest->day.empty() ? "latest " + display_date(latest->day)
                                                             : std::string("no recent reading");
  return "<div class=\"lab-card\"><div class=\"lab-top\"><span class=\"lab-h\">" +
         escape_html(spec->label) + "</span></div><div class=\"lab-val " + cls + "\">" +
         escape_html(value) + unit + "</div>" + chart + "<div class=\"lab-ref\">" +
         std::to_string(count) + " readings · " + escape_html(redactor.scrub(series_span_text(s))) +
         "</div><div class=\"lab-interp\">" + escape_html(redactor.scrub(recency)) + "</div></div>";
}

std::string render_signal_section(std::string_view title, std::string_view note,
                                  std::span<const std::string_view> kinds,
                                  const VitalSeriesMap& map, const qm_policy::Redactor& redactor) {
  std::string cards;
  for (std::string_view kind : kinds) {
    if (auto card = lab_card(map, kind, redactor)) cards += *card;
  }
  const std::string body = cards.empty()
                               ? nochart_html("No connected-device data for this section yet.")
                               : "<div class=\"lab-grid\">" + cards + "</div>";
  return "<section class=\"box\"><div class=\"box-h\">" + escape_html(title) +
         " <span class=\"box-h-note\">" + escape_html(note) + "</span></div>" + body + "</section>";
}

}  // namespace qm_vault
