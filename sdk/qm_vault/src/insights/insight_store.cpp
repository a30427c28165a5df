// Stored insights: grouping, as-of view and ranking.
#include "qm_vault/insight_store.h"

#include <algorithm>
#include <cmath>

namespace qm_vault {

StoredInsightGroups group_stored_insights(std::vector<StoredInsight> stored) {
  std::map<std::string, std::vector<StoredInsight>> groups;
  for (StoredInsight& s : stored) groups[s.second.dedup_key].push_back(std::move(s));
  StoredInsightGroups out;
  for (auto& [key, members] : groups) {
    std::stable_sort(members.begin(), members.end(),
                     [](const StoredInsight& a, const StoredInsight& b) {
                       if (a.second.generated_at_ms != b.second.generated_at_ms) {
                         return a.second.generated_at_ms > b.second.generated_at_ms;
                       }
                       return a.first < b.first;
                     });
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].second.dismissed_at_ms && members[i].second.id == members[0].second.id) {
        chosen = i;
        break;
      }
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i != chosen) out.superseded.push_back(members[i].first);
    }
    out.current.emplace(key, std::move(members[chosen]));
  }
  return out;
}

std::optional<InsightNode> view_insight_as_of(const StoredInsight& stored, std::int64_t as_of_ms,
                                              double min_confidence,
                                              const std::map<std::string, InsightNode>& fresh) {
  const InsightNode& node = stored.second;
  if (node.dismissed_at_ms) return std::nullopt;
  InsightNode view = node;
  if (is_deterministic_insight(node)) {
    const auto it = fresh.find(node.dedup_key);
    if (it == fresh.end() || it->second.id != node.id) return std::nullopt;
    const InsightNode& finding = it->second;
    view.title = finding.title;
    view.detail = finding.detail;
    view.metric = finding.metric;
    view.confidence = finding.confidence;
    view.window = finding.window;
    view.evidence_refs = finding.evidence_refs;
    view.pattern = finding.pattern;
    view.dismissed_at_ms.reset();
    view.expires_at_ms = as_of_ms + kMsPerDay;
  } else if (!(as_of_ms < node.expires_at_ms)) {
    return std::nullopt;
  }
  if (view.confidence < min_confidence) return std::nullopt;
  return view;
}

double insight_rank_score(const InsightNode& node, std::int64_t as_of_ms) {
  const double base = node.priority > 0 ? node.priority : node.confidence * 0.5;
  const std::int64_t reference = node.changed_at_ms > 0 ? node.changed_at_ms : node.generated_at_ms;
  // Differences computed in floating point so extreme times cannot overflow.
  const double age = std::max(static_cast<double>(as_of_ms) - static_cast<double>(reference), 0.0) /
                     static_cast<double>(kMsPerDay);
  return base * (0.5 + 0.5 * std::exp2(-age / 7.0));
}

std::vector<InsightNode> rank_insights(std::vector<InsightNode> nodes, std::int64_t now_ms,
                                       std::size_t limit) {
  std::vector<std::pair<double, InsightNode>> scored;
  scored.reserve(nodes.size());
  for (InsightNode& n : nodes) {
    const double score = insight_rank_score(n, now_ms);
    scored.emplace_back(score, std::move(n));
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (!std::isnan(a.first) && !std::isnan(b.first) && a.first != b.first)
      return a.first > b.first;
    return a.second.id < b.second.id;
  });
  std::vector<InsightNode> out;
  for (auto& [score, n] : scored) {
    if (out.size() >= limit) break;
    out.push_back(std::move(n));
  }
  return out;
}

ExistingInsights existing_insight_summaries(const std::map<std::string, StoredInsight>& current) {
  ExistingInsights out;
  for (const auto& [key, stored] : current) {
    const InsightNode& n = stored.second;
    out[key] = ExistingInsight{n.band, n.signals, n.pattern.has_value(),
                               n.pattern ? n.pattern->lag_days : 0u};
  }
  return out;
}

}  // namespace qm_vault
