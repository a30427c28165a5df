#include "qm_episodes/groups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "qm_base/unicode.h"
#include "qm_baseline/entry.h"
#include "qm_baseline/percentile.h"

namespace qm_episodes {
namespace {

using qm_baseline::day_of;
using qm_baseline::kMsPerDay;

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kI64Max : kI64Min;
  return out;
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b < 0 ? kI64Min : kI64Max;
  return out;
}

// A whole number of days in ms; at most u32 days, so it always fits.
std::int64_t days_ms(std::uint32_t days) { return static_cast<std::int64_t>(days) * kMsPerDay; }

// Calendar days a span from `a` to `b` touches: at least 1, at most u32.
std::uint32_t days_touched(std::int64_t a, std::int64_t b) {
  const std::int64_t n = day_of(b) - day_of(a) + 1;
  if (n < 1) return 1;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, kU32Max));
}

std::int64_t effective_end(const ConditionEntry& e) {
  return e.end_ms && *e.end_ms > e.start_ms ? *e.end_ms : e.start_ms;
}

std::int64_t duration(const Group& g) { return sat_sub(g.end_ms, g.start_ms); }

// Chains the sorted entries: an entry joins while it starts less than a
// window after the chain's latest end, unless joining would make the chain
// touch more than `cap` calendar days.
std::vector<std::vector<const ConditionEntry*>> chain(
    const std::vector<const ConditionEntry*>& sorted, std::uint32_t window, std::uint32_t cap) {
  std::vector<std::vector<const ConditionEntry*>> chains;
  std::int64_t start = 0;
  std::int64_t end = 0;
  for (const ConditionEntry* e : sorted) {
    const std::int64_t s = e->start_ms;
    const std::int64_t t = effective_end(*e);
    bool joins = false;
    if (!chains.empty() && sat_sub(s, end) < days_ms(window)) {
      joins = t <= end || days_touched(start, t) <= cap;
    }
    if (joins) {
      chains.back().push_back(e);
      end = std::max(end, t);
    } else {
      chains.push_back({e});
      start = s;
      end = t;
    }
  }
  return chains;
}

Group build_group(const std::vector<const ConditionEntry*>& members, std::uint32_t window,
                  std::uint32_t cap, EpisodeKind kind, EpisodeBasis basis,
                  const ConditionCourse& condition, std::int64_t as_of_ms) {
  Group g;
  g.kind = kind;
  g.condition_id = condition.id;
  g.domain = condition.domain;
  g.start_ms = members.front()->start_ms;
  g.end_ms = effective_end(*members.front());
  for (const ConditionEntry* e : members) {
    g.start_ms = std::min(g.start_ms, e->start_ms);
    g.end_ms = std::max(g.end_ms, effective_end(*e));
    g.entry_ids.push_back(e->id);
    if (e->severity && std::isfinite(*e->severity)) {
      g.peak_severity = g.peak_severity ? std::max(*g.peak_severity, *e->severity) : *e->severity;
    }
  }
  g.days = days_touched(g.start_ms, g.end_ms);
  g.open =
      sat_sub(as_of_ms, g.end_ms) < days_ms(window) &&
      (g.end_ms >= as_of_ms || days_touched(g.start_ms, std::max(g.start_ms, as_of_ms)) <= cap);
  g.basis = basis;
  g.window_days = window;
  g.cap_days = cap;
  return g;
}

std::vector<Group> build_groups(const std::vector<const ConditionEntry*>& sorted,
                                std::uint32_t window, std::uint32_t cap, EpisodeKind kind,
                                EpisodeBasis basis, const ConditionCourse& condition,
                                std::int64_t as_of_ms) {
  std::vector<Group> groups;
  for (const auto& members : chain(sorted, window, cap)) {
    groups.push_back(build_group(members, window, cap, kind, basis, condition, as_of_ms));
  }
  return groups;
}

// The median length of the person's closed flare-ups, in whole days, when
// there are three or more.
std::optional<std::uint32_t> personal_window(const std::vector<Group>& typical,
                                             std::uint32_t window, std::uint32_t cap,
                                             std::int64_t as_of_ms) {
  std::vector<double> durations;
  for (const Group& g : typical) {
    const std::int64_t length = duration(g);
    if (sat_sub(as_of_ms, g.end_ms) >= days_ms(window) && length > 0) {
      durations.push_back(static_cast<double>(length));
    }
  }
  if (durations.size() < 3) return std::nullopt;
  const double days = std::ceil(qm_baseline::percentile(durations, 0.5).value_or(0) /
                                static_cast<double>(kMsPerDay));
  std::uint32_t whole = 0;
  if (days > 0) whole = days >= 4294967295.0 ? kU32Max : static_cast<std::uint32_t>(days);
  return std::clamp<std::uint32_t>(whole, 1, std::max<std::uint32_t>(cap, 1));
}

void judge(std::vector<Group>& groups) {
  for (Group& g : groups) {
    std::vector<double> peaks;
    std::vector<double> lengths;
    std::uint32_t earlier = 0;
    for (const Group& other : groups) {
      if (!(other.end_ms < g.start_ms)) continue;
      ++earlier;
      if (other.peak_severity) peaks.push_back(*other.peak_severity);
      if (duration(other) > 0) lengths.push_back(static_cast<double>(duration(other)));
    }
    g.compared_with = earlier;
    bool judged = false;
    if (g.peak_severity && peaks.size() >= 3) {
      judged = true;
      const auto p90 = qm_baseline::percentile(peaks, 0.9);
      if (p90 && *g.peak_severity > *p90) g.worse_on.push_back(WorseOn::Severity);
    }
    if (duration(g) >= 1 && lengths.size() >= 3) {
      judged = true;
      const auto p90 = qm_baseline::percentile(lengths, 0.9);
      if (p90 && static_cast<double>(duration(g)) > *p90) g.worse_on.push_back(WorseOn::Length);
    }
    if (!g.worse_on.empty()) {
      g.judgement = EpisodeJudgement::WorseThanUsual;
    } else if (judged) {
      g.judgement = EpisodeJudgement::Usual;
    }
  }
}

}  // namespace

std::string_view episode_kind_text(EpisodeKind kind) {
  switch (kind) {
    case EpisodeKind::FlareUp:
      return "flare_up";
    case EpisodeKind::Episode:
      return "episode";
    case EpisodeKind::OutsideUsual:
      break;
  }
  return "outside_usual";
}

std::string_view worse_on_text(WorseOn worse_on) {
  return worse_on == WorseOn::Severity ? "severity" : "length";
}

std::string Group::id() const {
  std::string out(episode_kind_text(kind));
  out += ':';
  if (condition_id) {
    out += *condition_id;
    out += ':';
    if (!entry_ids.empty()) out += entry_ids.front();
  } else if (signal_kind) {
    out += *signal_kind;
    out += ':';
    out += std::to_string(day_of(start_ms));
  } else {
    out += std::to_string(start_ms);
  }
  return out;
}

std::vector<Group> condition_groups(std::span<const ConditionEntry> entries,
                                    std::int64_t as_of_ms) {
  return condition_groups_with(vocab(), entries, as_of_ms);
}

std::vector<Group> condition_groups_with(const Vocabulary& vocabulary,
                                         std::span<const ConditionEntry> entries,
                                         std::int64_t as_of_ms) {
  std::map<std::string_view, std::vector<const ConditionEntry*>> by_condition;
  for (const ConditionEntry& e : entries) {
    if (e.start_ms <= as_of_ms) by_condition[e.condition_id].push_back(&e);
  }
  std::vector<Group> result;
  for (auto& [condition_id, members] : by_condition) {
    const ConditionCourse* condition = vocabulary.condition(condition_id);
    if (!condition || !condition->flare_window_days || condition->course == Course::Ongoing) {
      continue;
    }
    std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
      if (a->start_ms != b->start_ms) return a->start_ms < b->start_ms;
      return a->id < b->id;
    });
    const std::uint32_t window = *condition->flare_window_days;
    const std::uint32_t cap = window > kU32Max / 2 ? kU32Max : 2 * window;
    const bool relapsing = condition->course == Course::Relapsing;
    const EpisodeKind kind = relapsing ? EpisodeKind::FlareUp : EpisodeKind::Episode;
    std::vector<Group> groups =
        build_groups(members, window, cap, kind, EpisodeBasis::Typical, *condition, as_of_ms);
    if (relapsing) {
      if (const auto personal = personal_window(groups, window, cap, as_of_ms)) {
        groups = build_groups(members, *personal, cap, kind, EpisodeBasis::Personal, *condition,
                              as_of_ms);
      }
      judge(groups);
    }
    for (Group& g : groups) result.push_back(std::move(g));
  }
  std::vector<std::pair<std::string, Group>> keyed;
  keyed.reserve(result.size());
  for (Group& g : result) keyed.emplace_back(g.id(), std::move(g));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.start_ms != b.second.start_ms) return a.second.start_ms < b.second.start_ms;
    return a.first < b.first;
  });
  result.clear();
  for (auto& [id, g] : keyed) result.push_back(std::move(g));
  return result;
}

std::vector<Group> outside_usual_runs(const qm_baseline::SignalBaseline& baseline,
                                      std::string_view domain) {
  using qm_baseline::BaselineClass;
  std::vector<Group> runs;
  if (!baseline.band || !baseline.band->low || !baseline.band->high) return runs;
  if (baseline.readiness != qm_baseline::BaselineReadiness::Known ||
      baseline.band_source != qm_baseline::BandSource::Personal) {
    return runs;
  }
  if (baseline.metric_class != BaselineClass::DenseDaily &&
      baseline.metric_class != BaselineClass::SparseDevice &&
      baseline.metric_class != BaselineClass::SelfReport) {
    return runs;
  }
  const double low = *baseline.band->low;
  const double high = *baseline.band->high;
  const std::int64_t as_of_day = day_of(baseline.as_of_ms);
  const auto window = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      qm_baseline::range_policy(baseline.range_class).recent_days, kU32Max));
  for (const qm_baseline::BaselineRollingPoint& point : baseline.rolling) {
    const std::int64_t d = day_of(point.day_ms);
    const double v = point.median;
    std::optional<UsualDirection> direction;
    if (v > high) direction = UsualDirection::Above;
    if (v < low) direction = UsualDirection::Below;
    if (!direction) continue;
    std::int64_t day_start = 0;
    if (__builtin_mul_overflow(d, kMsPerDay, &day_start)) day_start = kI64Min;
    if (!runs.empty() && runs.back().direction == direction &&
        runs.back().end_ms == sat_sub(day_start, 1) && day_start != kI64Min) {
      Group& run = runs.back();
      run.end_ms = sat_add(day_start, kMsPerDay - 1);
      run.days = run.days == kU32Max ? kU32Max : run.days + 1;
      run.open = d == as_of_day;
      continue;
    }
    Group run;
    run.kind = EpisodeKind::OutsideUsual;
    run.signal_kind = baseline.kind;
    run.domain = std::string(domain);
    run.start_ms = day_start;
    run.end_ms = sat_add(day_start, kMsPerDay - 1);
    run.days = 1;
    run.open = d == as_of_day;
    run.basis = EpisodeBasis::Baseline;
    run.window_days = window;
    run.cap_days = 0;
    run.direction = direction;
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string outside_usual_text(std::string_view label, UsualDirection direction,
                               std::uint32_t days) {
  std::string_view name = qm_base::trim_white_space(label);
  if (name.empty()) name = "Signal";
  std::string out(name);
  out += direction == UsualDirection::Above ? " above" : " below";
  out += " your usual \xC2\xB7 ";
  out += std::to_string(days);
  out += days == 1 ? " day" : " days";
  return out;
}

}  // namespace qm_episodes
