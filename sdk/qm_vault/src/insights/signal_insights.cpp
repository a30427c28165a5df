// Trend, anomaly, streak and coverage findings of single signals.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "insights/insight_stats.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_domain/signal_kinds.h"
#include "qm_vault/insight_builders.h"
#include "qm_vault/insight_wording.h"

namespace qm_vault {
namespace {

using insight_stats::kEpsilon;
using insight_stats::mean;
using insight_stats::sample_sd;
using insight_stats::values_of;

struct Candidate {
  double score = 0.0;
  InsightNode node;
};

struct SignalContext {
  const std::string& name;
  const DailySeries& points;
  const qm_domain::SignalKindInfo& info;
  qm_domain::Measure measure;
  InsightDay reference_day;
  InsightDay end_day;
  std::string unit;
  std::int64_t now_ms;
  const ExistingInsights& existing;

  const ExistingInsight* existing_for(const std::string& key) const {
    const auto it = existing.find(key);
    return it == existing.end() ? nullptr : &it->second;
  }
  bool summed() const { return info.aggregation == qm_domain::Aggregation::Sum; }
};

MetricDirection direction_of(double diff) {
  if (diff > 0) return MetricDirection::up;
  if (diff < 0) return MetricDirection::down;
  return MetricDirection::flat;
}

std::string phrase(const SignalContext& s, double diff) {
  return std::string(comparative_word(s.measure, diff > 0)) + " " + s.info.label;
}

std::vector<std::string> refs_of(const std::vector<DayValue>& window) {
  std::vector<std::string> out;
  for (const DayValue& v : window) out.push_back(v.source_ref);
  return out;
}

std::optional<Candidate> trend(const SignalContext& s, InsightDay last) {
  const std::string key = "insight:trend:" + s.info.construct;
  const ExistingInsight* existing = s.existing_for(key);
  const std::vector<DayValue> recent = collect_day_window(s.points, last, 3);
  const std::vector<DayValue> base = collect_day_window(s.points, last - 3, 14);
  if (recent.size() != 3 || base.size() < 7) return std::nullopt;
  const double r = mean(values_of(recent));
  const double b = mean(values_of(base));
  const double diff = r - b;
  if (std::abs(b) < kEpsilon) return std::nullopt;
  const double rel = std::abs(diff / b);
  if (rel < (existing ? 0.03 : 0.05)) return std::nullopt;
  const double sd = sample_sd(values_of(base));
  const double nr = static_cast<double>(recent.size());
  const double nb = static_cast<double>(base.size());
  if (sd > kEpsilon &&
      std::abs(diff) / (sd * std::sqrt(1.0 / nr + 1.0 / nb)) < (existing ? 1.5 : 2.0)) {
    return std::nullopt;
  }
  const std::string a_text = format_insight_value(s.unit, r);
  const std::string b_text = format_insight_value(s.unit, b);
  if (a_text == b_text) return std::nullopt;

  const double pct = rel * 100.0;
  std::int64_t band = pct < 15 ? 0 : (pct < 30 ? 1 : 2);
  if (existing && existing->band) {
    const std::int64_t e = std::clamp<std::int64_t>(*existing->band, 0, 2);
    const bool keep =
        (e == 0 && pct < 18) || (e == 1 && pct >= 12 && pct < 33) || (e == 2 && pct >= 27);
    if (keep) band = e;
  }
  const MetricDirection direction = direction_of(diff);
  const std::string hash =
      fmt::format("trend|{}|{}|{}", s.name, qm_base::enum_text(direction), band);

  InsightParts parts;
  parts.kind = InsightKind::trend;
  parts.signal = s.name;
  parts.dedup_key = key;
  parts.id = derive_insight_id(key, hash);
  parts.title = upper_first(phrase(s, diff)) + " than usual";
  parts.detail = fmt::format(
      "Your {} averaged {} over {}, against your usual {} in the {} days before ({}% {}).",
      s.info.label, a_text, format_days_through(3, last), b_text, base.size(), std::llround(pct),
      comparative_word(s.measure, diff > 0));
  parts.metric = InsightMetric{round1(r), s.unit, round1(b), round1(diff), direction};
  parts.confidence = std::min(0.4 + std::min(rel, 0.5) + 0.2 * nb / 14.0, 0.95);
  parts.priority = s.info.observes == qm_domain::Observes::Body ? 0.45 : 0.4;
  parts.window_start_ms = start_of_day_ms(base.back().day);
  parts.window_end_ms = end_of_day_ms(last);
  parts.evidence_refs = refs_of(recent);
  for (std::string& ref : refs_of(base)) parts.evidence_refs.push_back(std::move(ref));
  parts.band = band;
  parts.generated_at_ms = s.now_ms;
  return Candidate{rel, build_insight_node(std::move(parts))};
}

// False when a weekday pattern in the last eight weeks explains the day.
bool survives_weekday_check(const SignalContext& s, InsightDay last, double x, double z) {
  const std::vector<DayValue> window = collect_day_window(s.points, last - 1, 56);
  std::array<std::vector<double>, 7> groups;
  for (const DayValue& v : window) {
    groups[static_cast<std::size_t>(qm_base::weekday_from_days(v.day))].push_back(v.value);
  }
  for (const auto& g : groups) {
    if (g.size() < 3) return true;
  }
  const double n = static_cast<double>(window.size());
  const double grand = mean(values_of(window));
  double ssb = 0.0;
  double ssw = 0.0;
  for (const auto& g : groups) {
    const double m = mean(g);
    ssb += static_cast<double>(g.size()) * (m - grand) * (m - grand);
    for (double v : g) ssw += (v - m) * (v - m);
  }
  const double dfw = n - 7.0;
  if (dfw < 1.0 || ssw < kEpsilon) return true;
  const double f = (ssb / 6.0) / (ssw / dfw);
  const double u = dfw / (dfw + 6.0 * f);
  const double p = u <= 0 ? 0.0 : (u >= 1 ? 1.0 : incomplete_beta(u, dfw / 2.0, 3.0));
  if (p > 0.01) return true;
  const auto& own = groups[static_cast<std::size_t>(qm_base::weekday_from_days(last))];
  const double spread =
      std::sqrt(ssw / dfw) * std::sqrt(1.0 + 1.0 / static_cast<double>(own.size()));
  const double z_weekday = (x - mean(own)) / spread;
  return std::abs(z_weekday) >= 2.0 && insight_stats::sign(z_weekday) == insight_stats::sign(z);
}

std::optional<Candidate> anomaly(const SignalContext& s, InsightDay last) {
  const std::string key = "insight:anomaly:" + s.info.construct;
  const double x = s.points.at(last).value;
  const std::vector<DayValue> base = collect_day_window(s.points, last - 1, 21);
  if (base.size() < 7) return std::nullopt;
  const double m = mean(values_of(base));
  const double sd = sample_sd(values_of(base));
  if (sd < kEpsilon) return std::nullopt;
  const double z = (x - m) / sd;
  if (std::abs(z) < 2.0) return std::nullopt;
  if (!survives_weekday_check(s, last, x, z)) return std::nullopt;
  const std::string a_text = format_insight_value(s.unit, x);
  const std::string b_text = format_insight_value(s.unit, m);
  if (a_text == b_text) return std::nullopt;
  const MetricDirection direction = direction_of(x - m);
  const std::string hash =
      fmt::format("anomaly|{}|{}|{}", s.name, qm_base::enum_text(direction), format_ymd_day(last));

  InsightParts parts;
  parts.kind = InsightKind::anomaly;
  parts.signal = s.name;
  parts.dedup_key = key;
  parts.id = derive_insight_id(key, hash);
  parts.title = upper_first(phrase(s, x - m)) + " than usual on " + format_month_day(last);
  parts.detail = fmt::format("{} your {} {} {}, against your usual {} {}.", format_on_date(last),
                             s.info.label, s.summed() ? "totaled" : "averaged", a_text, b_text,
                             fmt::format("over the previous {} days", base.size()));
  parts.metric = InsightMetric{round1(x), s.unit, round1(m), round1(x - m), direction};
  parts.confidence = std::min(std::max(0.5 + 0.2 * (std::abs(z) - 1.5), 0.5), 0.95);
  parts.priority = s.info.observes == qm_domain::Observes::Body ? 0.5 : 0.45;
  parts.window_start_ms = start_of_day_ms(base.back().day);
  parts.window_end_ms = end_of_day_ms(last);
  parts.evidence_refs = {s.points.at(last).source_ref};
  for (std::string& ref : refs_of(base)) parts.evidence_refs.push_back(std::move(ref));
  parts.generated_at_ms = s.now_ms;
  return Candidate{std::abs(z), build_insight_node(std::move(parts))};
}

struct StreakGoal {
  std::string_view kind;
  double goal;
  std::string_view unit;
  bool hours_allowed;
};
constexpr StreakGoal kStreakGoals[] = {{"steps", 8000, "count", false},
                                       {"exercise_time", 30, "min", true},
                                       {"sleep_duration", 420, "min", true},
                                       {"activity_energy", 400, "kcal", false}};

std::optional<Candidate> streak(const SignalContext& s, InsightDay last) {
  const StreakGoal* goal = nullptr;
  for (const StreakGoal& g : kStreakGoals) {
    if (s.info.kind == g.kind) goal = &g;
  }
  if (!goal) return std::nullopt;
  double target = goal->goal;
  if (!qm_base::eq_ignore_ascii_case(s.unit, goal->unit)) {
    if (!(goal->hours_allowed && is_hours_unit(s.unit))) return std::nullopt;
    target /= 60.0;
  }
  std::vector<std::string> refs;
  std::int64_t n = 0;
  while (n < 30) {
    const auto it = s.points.find(last - n);
    if (it == s.points.end() || !(it->second.value >= target)) break;
    refs.push_back(it->second.source_ref);
    ++n;
  }
  if (n < 3) return std::nullopt;
  const InsightDay start = last - n + 1;
  const std::string key = "insight:streak:" + s.info.construct;
  const std::string hash = fmt::format("streak|{}|{}|{}", s.name, target,
                                       n == 30 ? std::string("lookback") : format_ymd_day(start));
  const std::string target_text = format_insight_value(s.unit, target);
  const std::string label = upper_first(s.info.label);

  InsightParts parts;
  parts.kind = InsightKind::streak;
  parts.signal = s.name;
  parts.dedup_key = key;
  parts.id = derive_insight_id(key, hash);
  parts.title = n < 30 ? fmt::format("{} at {} or more each day since {}", label, target_text,
                                     format_month_day(start))
                       : fmt::format("{} at {} or more every day for {} days or more", label,
                                     target_text, 30);
  parts.detail = fmt::format("{} at {} or more on each of {}.", label, target_text,
                             format_days_through(n, last));
  parts.metric =
      InsightMetric{static_cast<double>(n), "days", target, std::nullopt, MetricDirection::up};
  parts.confidence = std::min(0.6 + 0.03 * static_cast<double>(n), 0.95);
  parts.priority = 0.3;
  parts.window_start_ms = start_of_day_ms(start);
  parts.window_end_ms = end_of_day_ms(last);
  parts.evidence_refs = std::move(refs);
  parts.generated_at_ms = s.now_ms;
  return Candidate{static_cast<double>(n), build_insight_node(std::move(parts))};
}

std::optional<Candidate> coverage(const SignalContext& s) {
  const std::string key = "insight:coverage:" + s.info.construct;
  const InsightDay end = s.points.contains(s.end_day) ? s.end_day : s.reference_day - 1;
  const std::vector<DayValue> window = collect_day_window(s.points, end, 7);
  const std::int64_t n = static_cast<std::int64_t>(window.size());
  if (n > (s.existing_for(key) ? 3 : 2)) return std::nullopt;
  const auto on_or_before =
      static_cast<std::int64_t>(std::distance(s.points.begin(), s.points.upper_bound(end)));
  if (on_or_before <= n) return std::nullopt;

  InsightParts parts;
  parts.kind = InsightKind::coverage;
  parts.signal = s.name;
  parts.dedup_key = key;
  parts.id = derive_insight_id(key, "coverage|" + s.name);
  parts.title = fmt::format("Few {} readings lately", s.info.attributive_label);
  parts.detail = fmt::format("{} readings on {} of {}.", upper_first(s.info.attributive_label), n,
                             format_days_through(7, end));
  parts.metric =
      InsightMetric{static_cast<double>(n), "days", 7.0, std::nullopt, MetricDirection::down};
  parts.confidence = 0.5;
  parts.priority = 0.1;
  parts.window_start_ms = start_of_day_ms(end - 6);
  parts.window_end_ms = end_of_day_ms(end);
  parts.evidence_refs = refs_of(window);
  parts.generated_at_ms = s.now_ms;
  return Candidate{static_cast<double>(7 - n), build_insight_node(std::move(parts))};
}

}  // namespace

InsightDay insight_reference_day(const DailySignalMap& series, InsightDay day) {
  std::optional<InsightDay> latest;
  for (const auto& [name, points] : series) {
    const auto d = insight_stats::latest_on_or_before(points, day);
    if (d && (!latest || *d > *latest)) latest = d;
  }
  if (!latest) return day;
  return std::clamp(*latest + 1, day - 1, day);
}

std::vector<DayValue> collect_day_window(const DailySeries& points, InsightDay end_day,
                                         std::int64_t n) {
  std::vector<DayValue> out;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto it = points.find(end_day - i);
    if (it != points.end())
      out.push_back(DayValue{it->second.value, it->first, it->second.source_ref});
  }
  return out;
}

std::vector<InsightNode> build_signal_insights(const DailySignalMap& series,
                                               InsightDay reference_day, std::int64_t now_ms,
                                               const ExistingInsights& existing) {
  std::map<std::string, std::vector<Candidate>> slots;
  for (const auto& [name, points] : series) {
    if (points.empty()) continue;
    const auto info = qm_domain::signal_kind_info(name);
    if (!info || !info->measure) continue;
    const bool summed = info->aggregation == qm_domain::Aggregation::Sum;
    const SignalContext s{name,
                          points,
                          *info,
                          *info->measure,
                          reference_day,
                          summed ? reference_day - 1 : reference_day,
                          insight_stats::series_unit(points),
                          now_ms,
                          existing};
    const auto last = insight_stats::latest_on_or_before(points, s.end_day);
    std::vector<std::optional<Candidate>> found;
    if (last && reference_day - *last < 2) {
      found.push_back(trend(s, *last));
      found.push_back(anomaly(s, *last));
      found.push_back(streak(s, *last));
    }
    found.push_back(coverage(s));
    for (auto& c : found) {
      if (c) slots[c->node.dedup_key].push_back(std::move(*c));
    }
  }
  std::vector<InsightNode> out;
  for (auto& [key, candidates] : slots) {
    std::size_t chosen = candidates.size();
    const auto e = existing.find(key);
    if (e != existing.end() && !e->second.signals.empty()) {
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].node.signals.front() == e->second.signals.front()) {
          chosen = i;
          break;
        }
      }
    }
    if (chosen == candidates.size()) {
      chosen = 0;
      for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].score > candidates[chosen].score) chosen = i;
      }
    }
    out.push_back(std::move(candidates[chosen].node));
  }
  for (InsightNode& node : build_correlation_insights(series, reference_day, now_ms, existing)) {
    out.push_back(std::move(node));
  }
  return out;
}

}  // namespace qm_vault
