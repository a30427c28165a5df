// Storing, listing, dismissing and retiring insights over the vault.
#include "qm_vault/insight_pass.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "qm_base/digest.h"
#include "qm_base/time.h"
#include "qm_domain/signal_kinds.h"
#include "qm_vault/adapter.h"
#include "qm_vault/wrapped_vmk.h"

namespace qm_vault::insight_pass {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

namespace {

constexpr std::uint64_t kReadLimit = 20000;
constexpr int kKeyAttempts = 8;
constexpr std::string_view kUpdated = "insight updated";
constexpr std::string_view kNoLongerHolds = "insight no longer holds";
constexpr std::string_view kDismissed = "insight dismissed by the person";
// Epoch milliseconds of 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z.
constexpr std::int64_t kFirstMs = -62135596800000;
constexpr std::int64_t kPastLastMs = 253402300800000;

std::int64_t now_ms(const adapter::VaultCoreAdapter& adapter) {
  return adapter.env().now().unix_millis().value_or(0);
}

std::optional<double> finite_number(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The day value of one daily summary, or none when it has no usable value.
std::optional<double> day_value(const Json& summary, bool summed) {
  const auto avg = finite_number(summary, "avg");
  if (!summed) return avg;
  if (auto total = finite_number(summary, "total")) return total;
  if (!avg) return std::nullopt;
  if (auto count = finite_number(summary, "count"); count && *count >= 1) return *avg * *count;
  return avg;
}

// A stored payload as an insight: the insight object itself (with the
// subject reference beside its members), or the engine's wrapped form.
std::optional<InsightNode> read_insight_payload(const DecryptedNode& node) {
  if (!node.payload.is_object()) return std::nullopt;
  if (auto wrapped = insight_from_vault_node(node)) return std::move(wrapped->second);
  Json plain = node.payload;
  plain.erase("subject_ref");
  auto read = qm_base::read_json_value<InsightNode>(plain);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// A number that is not finite would be stored as null and the version
// could no longer be read.
bool all_finite(const InsightNode& n) {
  const auto finite = [](std::optional<double> v) { return !v || std::isfinite(*v); };
  const bool pattern =
      !n.pattern || (std::isfinite(n.pattern->r) && std::isfinite(n.pattern->p_value) &&
                     std::isfinite(n.pattern->q_value) && std::isfinite(n.pattern->effect_sd));
  return pattern && std::isfinite(n.metric.value) && finite(n.metric.baseline) &&
         finite(n.metric.delta) && std::isfinite(n.confidence) && std::isfinite(n.priority);
}

// Days of the years 1 to 9999 (0001-01-01 and 9999-12-31 from 1970-01-01).
bool day_in_range(InsightDay day) { return day >= -719162 && day <= 2932896; }

InsightDay day_of_ms(std::int64_t ms) { return qm_base::days_from_unix_millis(ms); }

}  // namespace

std::shared_ptr<SummaryCache> make_summary_cache() { return std::make_shared<SummaryCache>(); }

VaultResult<DailySignalMap> daily_series(const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery query;
  query.node_type = "Signal";
  query.source_kind = "rollup";
  query.limit = kReadLimit;
  QM_TRY_ASSIGN(const std::vector<qm_vault_core::NodeHead> heads,
                adapter.vault()->query_node_heads(query));
  std::string fed;
  for (const auto& head : heads) {
    fed += head.node_id;
    fed += head.status;
    fed.push_back('\0');
  }
  const qm_base::Sha256Digest fingerprint = qm_base::sha256(std::string_view(fed));

  SummaryCache& cache = adapter.summary_cache();
  const std::lock_guard lock(cache.mutex);
  if (cache.series && cache.fingerprint == fingerprint) return *cache.series;
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, adapter.vault()->query_nodes(query));
  DailySignalMap series;
  for (const DecryptedNode& node : nodes) {
    const Json& payload = node.payload;
    if (!payload.is_object()) continue;
    const auto kind = payload.find("signal_kind");
    if (kind == payload.end() || *kind != "daily_summary") continue;
    const auto summary = payload.find("summary");
    if (summary == payload.end() || !summary->is_object()) continue;
    const auto domain = summary->find("domain");
    const auto date = summary->find("date");
    if (domain == summary->end() || !domain->is_string()) continue;
    if (date == summary->end() || !date->is_string()) continue;
    const auto civil = qm_base::parse_ymd(date->get<std::string>());
    if (!civil) continue;
    const auto day = qm_base::days_from_civil(*civil);
    if (!day) continue;
    const std::string signal = domain->get<std::string>();
    const auto info = qm_domain::signal_kind_info(signal);
    const bool summed = info && info->aggregation == qm_domain::Aggregation::Sum;
    const auto value = day_value(*summary, summed);
    if (!value) continue;
    DailyPoint point;
    point.value = *value;
    point.source_ref = node.node_id;
    if (const auto unit = summary->find("unit"); unit != summary->end() && unit->is_string()) {
      point.unit = unit->get<std::string>();
    }
    // Newest first: the newest summary of a day counts.
    series[signal].emplace(*day, std::move(point));
  }
  cache.fingerprint = fingerprint;
  cache.series = std::make_shared<const DailySignalMap>(series);
  return series;
}

VaultResult<std::vector<StoredInsight>> stored_insights(const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery query;
  query.node_type = "DerivedArtifact";
  query.source_kind = "insight-engine";
  query.limit = kReadLimit;
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, adapter.query_nodes_union(query));
  std::vector<StoredInsight> out;
  for (const DecryptedNode& node : nodes) {
    if (auto insight = read_insight_payload(node)) out.emplace_back(node.node_id, *insight);
  }
  return out;
}

VaultResult<std::optional<std::string>> write_insight_node(const adapter::VaultCoreAdapter& adapter,
                                                           const InsightNode& insight,
                                                           std::string_view subject_ref,
                                                           std::int64_t t_ms) {
  if (!all_finite(insight)) {
    return tl::make_unexpected(VaultError::invalid_input("an insight number is not finite"));
  }
  Json payload = qm_base::to_json_value(insight);
  if (payload.is_object()) payload["subject_ref"] = std::string(subject_ref);
  for (int n = 0; n < kKeyAttempts; ++n) {
    std::string key = insight.dedup_key + "@" + std::to_string(t_ms);
    if (n > 0) key += "." + std::to_string(n);
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "DerivedArtifact";
    request.node_class = "Derived";
    request.ring = "R5";
    request.schema_version = "v3";
    request.source_kind = "insight-engine";
    request.device_id = adapter.device_id();
    request.dedup_key = std::move(key);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    request.payload = payload;
    auto inserted = adapter.vault()->insert_node(std::move(request));
    if (inserted) return std::optional<std::string>(std::move(*inserted));
    if (inserted.error().kind != VaultErrorKind::DuplicateDedupKey) {
      return tl::make_unexpected(std::move(inserted.error()));
    }
  }
  return std::optional<std::string>();
}

InsightPassReport run_insight_pass(const adapter::VaultCoreAdapter& adapter, InsightDay today,
                                   std::string_view subject_ref) {
  InsightPassReport report;
  if (!day_in_range(today)) return report;
  auto series = daily_series(adapter);
  if (!series || series->empty()) return report;
  auto stored = stored_insights(adapter);
  if (!stored) return report;
  StoredInsightGroups groups = group_stored_insights(std::move(*stored));
  const std::int64_t now = now_ms(adapter);
  const std::vector<InsightNode> computed =
      build_signal_insights(*series, insight_reference_day(*series, today), now,
                            existing_insight_summaries(groups.current));
  report.computed = static_cast<std::uint32_t>(computed.size());

  std::set<std::string> seen;
  for (InsightNode insight : computed) {
    seen.insert(insight.dedup_key);
    const auto found = groups.current.find(insight.dedup_key);
    if (found == groups.current.end()) {
      insight.first_seen_ms = now;
      insight.changed_at_ms = now;
      auto written = write_insight_node(adapter, insight, subject_ref, now);
      if (written && *written) ++report.inserted;
      continue;
    }
    const auto& [stored_id, stored_insight] = found->second;
    if (stored_insight.id == insight.id) {
      if (stored_insight.dismissed_at_ms) {
        ++report.kept_dismissed;
      } else {
        ++report.unchanged;
      }
      continue;
    }
    insight.first_seen_ms = stored_insight.first_seen_ms >= 1 ? stored_insight.first_seen_ms
                                                              : stored_insight.generated_at_ms;
    insight.changed_at_ms = now;
    auto written = write_insight_node(adapter, insight, subject_ref, now);
    if (!written || !*written) continue;
    // The new version stands; only now is the old one retired.
    (void)adapter.supersede_linked(stored_id, "superseded", kUpdated, subject_ref,
                                   std::string_view(**written));
    ++report.updated;
  }

  for (const auto& [key, current] : groups.current) {
    if (seen.contains(key) || current.second.dismissed_at_ms) continue;
    auto done =
        adapter.supersede_linked(current.first, "superseded", kNoLongerHolds, subject_ref, {});
    if (done && *done) ++report.retired;
  }
  for (const std::string& id : groups.superseded) {
    auto done = adapter.supersede_linked(id, "superseded", kNoLongerHolds, subject_ref, {});
    if (done && *done) ++report.retired;
  }
  return report;
}

std::vector<InsightNode> query_insights_as_of(const adapter::VaultCoreAdapter& adapter,
                                              std::size_t limit, InsightDay day,
                                              double min_confidence) {
  if (!day_in_range(day)) return {};
  auto stored = stored_insights(adapter);
  if (!stored) return {};
  StoredInsightGroups groups = group_stored_insights(std::move(*stored));
  if (groups.current.empty()) return {};
  const std::int64_t now = now_ms(adapter);
  DailySignalMap series = daily_series(adapter).value_or(DailySignalMap{});
  std::map<std::string, InsightNode> fresh;
  for (InsightNode& node : build_signal_insights(series, insight_reference_day(series, day), now,
                                                 existing_insight_summaries(groups.current))) {
    std::string key = node.dedup_key;
    fresh.emplace(std::move(key), std::move(node));
  }
  std::vector<InsightNode> shown;
  for (const auto& [key, current] : groups.current) {
    if (auto view = view_insight_as_of(current, now, min_confidence, fresh)) {
      shown.push_back(std::move(*view));
    }
  }
  return rank_insights(std::move(shown), now, limit);
}

std::vector<InsightNode> query_insights(const adapter::VaultCoreAdapter& adapter, std::size_t limit,
                                        double min_confidence) {
  return query_insights_as_of(adapter, limit, day_of_ms(now_ms(adapter)), min_confidence);
}

VaultResult<bool> dismiss_insight(const adapter::VaultCoreAdapter& adapter,
                                  std::string_view insight_id, std::string_view subject_ref) {
  QM_TRY_ASSIGN(const std::vector<StoredInsight> stored, stored_insights(adapter));
  const auto found = std::find_if(stored.begin(), stored.end(), [&](const StoredInsight& s) {
    return s.second.id == insight_id && !s.second.dismissed_at_ms;
  });
  if (found == stored.end()) return false;
  const std::int64_t now = now_ms(adapter);
  InsightNode dismissed = found->second;
  dismissed.dismissed_at_ms = now;
  dismissed.generated_at_ms = now;
  QM_TRY_ASSIGN(const std::optional<std::string> written,
                write_insight_node(adapter, dismissed, subject_ref, now));
  if (!written) return false;
  QM_TRY(adapter.supersede_linked(found->first, "superseded", kDismissed, subject_ref,
                                  std::string_view(*written)));
  return true;
}

VaultResult<SignalPairReport> signal_pair_stats(const adapter::VaultCoreAdapter& adapter,
                                                std::string_view kind_a, std::string_view kind_b,
                                                std::uint32_t window_days, std::int64_t as_of_ms) {
  if (as_of_ms < kFirstMs || as_of_ms >= kPastLastMs) {
    return tl::make_unexpected(
        VaultError::invalid_input("as-of time is outside the years 1 to 9999"));
  }
  QM_TRY_ASSIGN(const DailySignalMap series, daily_series(adapter));
  std::string a(kind_a);
  std::string b(kind_b);
  if (b < a) std::swap(a, b);
  static const DailySeries kNone;
  const auto series_of = [&](const std::string& kind) -> const DailySeries& {
    const auto it = series.find(kind);
    return it == series.end() ? kNone : it->second;
  };
  return compute_signal_pair_stats(a, series_of(a), b, series_of(b), day_of_ms(as_of_ms),
                                   window_days);
}

}  // namespace qm_vault::insight_pass
