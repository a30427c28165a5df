// Correlation findings between two signals, the pair statistics and the
// numeric routines behind the p values.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "insights/insight_stats.h"
#include "qm_domain/signal_kinds.h"
#include "qm_vault/insight_builders.h"
#include "qm_vault/insight_wording.h"

namespace qm_vault {
namespace {

using insight_stats::kEpsilon;
using insight_stats::mean;
using insight_stats::sign;

struct Signal {
  std::string name;
  qm_domain::SignalKindInfo info;
  const DailySeries* series = nullptr;
  InsightDay last = 0;
};

struct PairTest {
  std::size_t lead = 0;
  std::size_t follow = 0;
  std::uint32_t lag = 0;
  InsightDay g = 0;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<InsightDay> days;
  std::uint32_t effective_days = 0;
  double r = 0.0;
  double p = 1.0;
  double q = 1.0;
};

std::optional<PairTest> make_test(const std::vector<Signal>& signals, std::size_t lead,
                                  std::size_t follow, std::uint32_t lag) {
  PairTest t;
  t.lead = lead;
  t.follow = follow;
  t.lag = lag;
  const DailySeries& a = *signals[lead].series;
  const DailySeries& b = *signals[follow].series;
  t.g = std::min(signals[lead].last, signals[follow].last);
  for (InsightDay d = t.g; d > t.g - 30; --d) {
    const auto a1 = a.find(d - lag);
    const auto a0 = a.find(d - lag - 1);
    const auto b1 = b.find(d);
    const auto b0 = b.find(d - 1);
    if (a1 == a.end() || a0 == a.end() || b1 == b.end() || b0 == b.end()) continue;
    t.x.push_back(a1->second.value - a0->second.value);
    t.y.push_back(b1->second.value - b0->second.value);
    t.days.push_back(d);
  }
  if (t.x.size() < 14) return std::nullopt;
  const auto r = insight_stats::pearson(t.x, t.y);
  if (!r) return std::nullopt;
  t.r = *r;
  const double rho_x = lag1_autocorrelation(t.days, t.x);
  const double rho_y = lag1_autocorrelation(t.days, t.y);
  const double n = static_cast<double>(t.x.size());
  t.effective_days =
      static_cast<std::uint32_t>(std::floor(n / std::max(1.0 + 2.0 * rho_x * rho_y, 1.0)));
  if (t.effective_days < 3) {
    t.p = 1.0;
  } else {
    const double u = std::min(t.r * t.r, 1.0);
    if (u >= 0.999999999999999) {
      t.p = 0.0;
    } else {
      const double df = static_cast<double>(t.effective_days) - 2.0;
      const double w = df / (u * df / (1.0 - u) + df);
      t.p = w <= 0 ? 0.0 : (w >= 1 ? 1.0 : incomplete_beta(w, df / 2.0, 0.5));
    }
  }
  return t;
}

void adjust(std::vector<PairTest>& tests) {
  std::vector<double> p;
  for (const PairTest& t : tests) p.push_back(t.p);
  const std::vector<double> q = insight_stats::adjusted_q_values(p);
  for (std::size_t i = 0; i < tests.size(); ++i) tests[i].q = q[i];
}

std::string constructs_key(const Signal& a, const Signal& b) {
  std::string x = a.info.construct;
  std::string y = b.info.construct;
  if (y < x) std::swap(x, y);
  return "insight:correlation:" + x + "~" + y;
}

std::optional<CorrelationFocus> focus_of(const ExistingInsight* e) {
  if (!e) return std::nullopt;
  CorrelationFocus focus{e->signals, std::nullopt};
  if (e->has_pattern) focus.lag_days = e->pattern_lag_days;
  return focus;
}

bool focus_matches(const std::optional<CorrelationFocus>& focus, const std::string& lead,
                   const std::string& follow, std::uint32_t lag) {
  return focus && focus->signals.size() == 2 && focus->signals[0] == lead &&
         focus->signals[1] == follow && focus->lag_days == lag;
}

double observes_weight(qm_domain::Observes lead, qm_domain::Observes follow) {
  using O = qm_domain::Observes;
  switch (lead) {
    case O::Surroundings:
      return follow == O::Body ? 0.4 * 0.8 : 0.2;
    case O::Body:
      return follow == O::Behavior ? 0.4 * 0.6 : 0.2;
    case O::Behavior:
      return follow == O::Body ? 0.4 : 0.4 * 0.7;
  }
  return 0.2;
}

std::optional<InsightNode> try_build(const PairTest& t, const std::vector<Signal>& signals,
                                     bool matching, const ExistingInsight* existing,
                                     const std::string& key, std::uint32_t tests,
                                     std::int64_t now_ms) {
  const double q_max = matching ? 0.10 : 0.05;
  const double e_min = matching ? 0.4 : 0.5;
  if (!(t.q <= q_max)) return std::nullopt;
  const double sd_y = insight_stats::sample_sd(t.y);
  if (sd_y < kEpsilon) return std::nullopt;
  const double mx = mean(t.x);
  std::vector<double> high, low;
  for (std::size_t i = 0; i < t.x.size(); ++i) {
    if (t.x[i] > mx) high.push_back(t.y[i]);
    if (t.x[i] < mx) low.push_back(t.y[i]);
  }
  if (high.size() < 4 || low.size() < 4) return std::nullopt;
  const double effect = (mean(high) - mean(low)) / sd_y;
  if (std::abs(effect) < e_min || sign(effect) != sign(t.r)) return std::nullopt;

  const Signal& lead = signals[t.lead];
  const Signal& follow = signals[t.follow];
  const std::vector<LaggedPoint> points =
      collect_lagged_pairs(*lead.series, *follow.series, t.g, t.lag, 30);
  std::vector<double> a_values, b_values;
  for (const LaggedPoint& p : points) {
    a_values.push_back(p.a);
    b_values.push_back(p.b);
  }
  const double a_mean = mean(a_values);
  const double a_sd = insight_stats::sample_sd(a_values);
  std::vector<double> y_high_values;
  for (const LaggedPoint& p : points) {
    if (p.a > a_mean + a_sd * 1e-9) y_high_values.push_back(p.b);
  }
  if (y_high_values.size() < 4) return std::nullopt;
  const double y_high = mean(y_high_values);
  const double usual = mean(b_values);
  const double diff = y_high - usual;
  if (sign(diff) != sign(t.r)) return std::nullopt;
  const std::string unit = insight_stats::series_unit(*follow.series);
  const std::string a_text = format_insight_value(unit, y_high);
  const std::string b_text = format_insight_value(unit, usual);
  if (a_text == b_text) return std::nullopt;

  const std::string lead_phrase =
      std::string(comparative_word(*lead.info.measure, true)) + " " + lead.info.label;
  const std::string follow_phrase =
      std::string(comparative_word(*follow.info.measure, t.r > 0)) + " " + follow.info.label;
  std::int64_t band = std::abs(effect) >= 1.0 ? 1 : 0;
  if (existing && existing->band) {
    if (*existing->band >= 1 && std::abs(effect) >= 0.85) band = 1;
    if (*existing->band == 0 && std::abs(effect) < 1.15) band = 0;
  }
  const std::string direction = t.r > 0 ? "up" : "down";

  InsightNode node;
  node.kind = InsightKind::correlation;
  node.dedup_key = key;
  node.id = derive_insight_id(key, fmt::format("correlation|{}|{}|{}|{}|{}", lead.name, follow.name,
                                               t.lag, direction, band));
  node.signals = {lead.name, follow.name};
  node.domains = insight_domains(node.signals);
  if (t.lag == 1) {
    node.title = fmt::format("{}, {} the next day", upper_first(lead_phrase), follow_phrase);
    node.detail = fmt::format(
        "After days with {} than usual, your {} the next day averaged {}, against your usual {} "
        "({} days of "
        "data).",
        lead_phrase, follow.info.label, a_text, b_text, points.size());
  } else {
    node.title = fmt::format("{}, {} the same day", upper_first(lead_phrase), follow_phrase);
    node.detail = fmt::format(
        "On days with {} than usual, your {} averaged {}, against your usual {} ({} days of data).",
        lead_phrase, follow.info.label, a_text, b_text, points.size());
  }
  node.metric = InsightMetric{round1(y_high), unit, round1(usual), round1(diff),
                              t.r > 0 ? MetricDirection::up : MetricDirection::down};
  node.confidence = round3(std::min(std::max(0.7 + 0.25 * (1.0 - t.q / 0.05), 0.7), 0.95));
  node.priority = round3(0.2 * std::min(std::abs(effect) / 1.5, 1.0) +
                         (lead.info.primary == follow.info.primary ? 0.2 : 0.4) +
                         observes_weight(lead.info.observes, follow.info.observes));
  node.window = InsightWindow{start_of_day_ms(points.empty() ? t.g : points.back().a_day),
                              end_of_day_ms(t.g)};
  for (const LaggedPoint& p : points) {
    node.evidence_refs.push_back(lead.series->at(p.a_day).source_ref);
    node.evidence_refs.push_back(follow.series->at(p.b_day).source_ref);
  }
  node.producer = std::string(kDeterministicProducer);
  node.generated_at_ms = now_ms;
  node.expires_at_ms = now_ms + kInsightLifetimeMs;
  node.band = band;
  node.first_seen_ms = now_ms;
  node.changed_at_ms = now_ms;
  node.pattern = PatternStats{lead.name,
                              follow.name,
                              t.lag,
                              round3(t.r),
                              t.p,
                              t.q,
                              tests,
                              static_cast<std::uint32_t>(t.x.size()),
                              t.effective_days,
                              round3(effect)};
  return node;
}

}  // namespace

std::vector<InsightNode> build_correlation_insights(const DailySignalMap& series,
                                                    InsightDay reference_day, std::int64_t now_ms,
                                                    const ExistingInsights& existing) {
  std::vector<Signal> signals;
  for (const auto& [name, points] : series) {
    auto info = qm_domain::signal_kind_info(name);
    if (!info || !info->measure) continue;
    const InsightDay end =
        info->aggregation == qm_domain::Aggregation::Sum ? reference_day - 1 : reference_day;
    const auto last = insight_stats::latest_on_or_before(points, end);
    if (!last || reference_day - *last >= 2) continue;
    if (collect_day_window(points, *last, 30).size() < 15) continue;
    signals.push_back(Signal{name, std::move(*info), &points, *last});
  }
  std::vector<PairTest> tests;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    for (std::size_t j = i + 1; j < signals.size(); ++j) {
      if (signals[i].info.tied_to(signals[j].info)) continue;
      const bool j_leads = signals[j].info.observes == qm_domain::Observes::Behavior &&
                           signals[i].info.observes != qm_domain::Observes::Behavior;
      for (auto t : {make_test(signals, j_leads ? j : i, j_leads ? i : j, 0),
                     make_test(signals, i, j, 1), make_test(signals, j, i, 1)}) {
        if (t) tests.push_back(std::move(*t));
      }
    }
  }
  adjust(tests);
  const auto m = static_cast<std::uint32_t>(tests.size());

  std::vector<std::string> names;
  for (const Signal& signal : signals) names.push_back(signal.name);
  std::vector<CorrelationCandidate> candidates;
  std::vector<double> q_values;
  for (const PairTest& t : tests) {
    candidates.push_back(CorrelationCandidate{t.lead, t.follow, t.lag, t.p});
    q_values.push_back(t.q);
  }
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < tests.size(); ++k) {
    groups[constructs_key(signals[tests[k].lead], signals[tests[k].follow])].push_back(k);
  }
  std::vector<InsightNode> out;
  for (auto& [key, members] : groups) {
    const auto e = existing.find(key);
    const ExistingInsight* ex = e == existing.end() ? nullptr : &e->second;
    const std::optional<CorrelationFocus> focus = focus_of(ex);
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      return correlation_candidate_order(a, b, focus, candidates, names, q_values);
    });
    for (std::size_t k : members) {
      const bool matching = focus_matches(focus, signals[tests[k].lead].name,
                                          signals[tests[k].follow].name, tests[k].lag);
      auto node = try_build(tests[k], signals, matching, ex, key, m, now_ms);
      if (node) {
        out.push_back(std::move(*node));
        break;
      }
    }
  }
  return out;
}

bool correlation_candidate_order(std::size_t a, std::size_t b,
                                 const std::optional<CorrelationFocus>& focus,
                                 const std::vector<CorrelationCandidate>& candidates,
                                 const std::vector<std::string>& signal_names,
                                 const std::vector<double>& q_values) {
  if (a >= candidates.size() || b >= candidates.size() || a >= q_values.size() ||
      b >= q_values.size()) {
    return false;  // an index past a list orders neither way
  }
  const CorrelationCandidate& ca = candidates[a];
  const CorrelationCandidate& cb = candidates[b];
  auto name = [&](std::size_t i) -> const std::string* {
    return i < signal_names.size() ? &signal_names[i] : nullptr;
  };
  auto matched = [&](const CorrelationCandidate& c) {
    const std::string* lead = name(c.lead);
    const std::string* follow = name(c.follow);
    return lead && follow && focus_matches(focus, *lead, *follow, c.lag_days);
  };
  const bool ma = matched(ca);
  const bool mb = matched(cb);
  if (ma != mb) return ma;
  const double qa = q_values[a];
  const double qb = q_values[b];
  if (std::isnan(qa) || std::isnan(qb)) return false;
  if (qa != qb) return qa < qb;
  if (std::isnan(ca.p_value) || std::isnan(cb.p_value)) return false;
  if (ca.p_value != cb.p_value) return ca.p_value < cb.p_value;
  return ca.lag_days < cb.lag_days;
}

std::vector<LaggedPoint> collect_lagged_pairs(const DailySeries& a, const DailySeries& b,
                                              InsightDay end_day, std::uint32_t lag_days,
                                              std::int64_t n_days) {
  std::vector<LaggedPoint> out;
  if (b.empty() || n_days <= 0) return out;
  const InsightDay first = b.begin()->first;
  const InsightDay last = b.rbegin()->first;
  InsightDay start = end_day;
  std::int64_t remaining = n_days;
  if (last < end_day) {
    const std::int64_t gap = end_day - last;
    if (gap >= n_days) return out;
    remaining = n_days - gap;
    start = last;
  } else if (end_day < first) {
    return out;
  }
  for (InsightDay d = start; remaining > 0 && d >= first; --d, --remaining) {
    const auto bi = b.find(d);
    const auto ai = a.find(d - lag_days);
    if (bi != b.end() && ai != a.end())
      out.push_back(LaggedPoint{ai->second.value, bi->second.value, ai->first, d});
  }
  return out;
}

double lag1_autocorrelation(const std::vector<InsightDay>& days,
                            const std::vector<double>& values) {
  std::vector<double> first, second;
  for (std::size_t i = 0; i + 1 < days.size() && i + 1 < values.size(); ++i) {
    if (std::abs(days[i + 1] - days[i]) == 1) {
      first.push_back(values[i]);
      second.push_back(values[i + 1]);
    }
  }
  if (first.size() < 3) return 0.0;
  return insight_stats::pearson(first, second).value_or(0.0);
}

double ln_gamma(double x) {
  constexpr double kPi = 3.14159265358979323846;
  if (x < 0.5) return std::log(kPi / std::sin(kPi * x)) - ln_gamma(1.0 - x);
  const double b = x - 1.0;
  const double t = b + 7.5;
  const double series = 0.9999999999998099 + 676.5203681218851 / (b + 1) -
                        1259.1392167224028 / (b + 2) + 771.3234287776531 / (b + 3) -
                        176.6150291621406 / (b + 4) + 12.507343278686905 / (b + 5) -
                        0.13857109526572012 / (b + 6) + 9.984369578019572e-6 / (b + 7) +
                        1.5056327351493116e-7 / (b + 8);
  return (b + 0.5) * std::log(t) + 0.9189385332046727 - t + std::log(series);
}

double beta_continued_fraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  constexpr double kHuge = 9.999999999999999e299;
  auto reciprocal = [&](double v) { return std::abs(v) < kTiny ? kHuge : 1.0 / v; };
  auto floor_tiny = [&](double v) { return std::abs(v) < kTiny ? kTiny : v; };
  double c = 1.0;
  double d = reciprocal(1.0 - (a + b) * x / (a + 1.0));
  double h = d;
  for (int m = 1; m < 300; ++m) {
    const double md = m;
    const double alpha = md * (b - md) * x / ((a + 2 * md - 1) * (a + 2 * md));
    d = reciprocal(1.0 + alpha * d);
    c = floor_tiny(1.0 + alpha / c);
    const double even = d * c;
    const double beta = -(a + md) * (a + b + md) * x / ((a + 2 * md) * (a + 2 * md + 1));
    d = reciprocal(1.0 + beta * d);
    c = floor_tiny(1.0 + beta / c);
    const double odd = d * c;
    h = (h * even) * odd;
    if (std::abs(odd - 1.0) < 1e-14) break;
  }
  return h;
}

double incomplete_beta(double x, double a, double b) {
  if (!(x > 0.0)) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(ln_gamma(a + b) - ln_gamma(a) - ln_gamma(b) + a * std::log(x) +
                                b * std::log(1.0 - x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_continued_fraction(a, b, x) / a;
  return 1.0 - front * beta_continued_fraction(b, a, 1.0 - x) / b;
}

SignalPairReport compute_signal_pair_stats(const std::string& kind_a, const DailySeries& series_a,
                                           const std::string& kind_b, const DailySeries& series_b,
                                           InsightDay end_day, std::uint32_t window_days) {
  SignalPairReport report;
  report.kind_a = kind_a;
  report.kind_b = kind_b;
  report.end_day = end_day;
  report.window_days = window_days;
  for (std::uint32_t lag = 0; lag < 2; ++lag) {
    PairLagStats& stats = report.lags[lag];
    stats.lag_days = lag;
    stats.points = collect_lagged_pairs(series_a, series_b, end_day, lag, window_days);
    std::reverse(stats.points.begin(), stats.points.end());
    std::vector<double> a, b;
    for (const LaggedPoint& p : stats.points) {
      a.push_back(p.a);
      b.push_back(p.b);
    }
    stats.r = insight_stats::pearson(a, b);
    stats.paired_days = static_cast<std::uint32_t>(stats.points.size());
  }
  const PairLagStats& l0 = report.lags[0];
  const PairLagStats& l1 = report.lags[1];
  const bool eligible0 = l0.paired_days >= 10 && l0.r;
  const bool eligible1 = l1.paired_days >= 10 && l1.r;
  const PairLagStats* chosen = nullptr;
  if (eligible1) {
    chosen = (eligible0 && std::abs(*l1.r) <= std::abs(*l0.r)) ? &l0 : &l1;
  } else if (eligible0) {
    chosen = &l0;
  }
  if (chosen) {
    report.kept_lag = chosen->lag_days;
    report.r = chosen->r;
    report.paired_days = chosen->paired_days;
    const double r = std::abs(*chosen->r);
    report.strength = r >= 0.7 ? PairStrength::strong
                               : (r >= 0.5 ? PairStrength::moderate : PairStrength::unclear);
  } else {
    report.paired_days = std::max(l0.paired_days, l1.paired_days);
    report.strength = (l0.paired_days >= 10 || l1.paired_days >= 10) ? PairStrength::unclear
                                                                     : PairStrength::waiting;
  }
  return report;
}

}  // namespace qm_vault
