// Stored insights: one representative per dedup key (the rest superseded),
// how a stored insight looks as of a given time next to a fresh run of the
// builders, and the score by which insights are listed.
//
// Thread safety: pure functions and plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qm_vault/insight_builders.h"
#include "qm_vault/insights.h"

namespace qm_vault {

// (vault node id, insight).
using StoredInsight = std::pair<std::string, InsightNode>;

struct StoredInsightGroups {
  std::map<std::string, StoredInsight> current;
  std::vector<std::string> superseded;  // vault node ids for the caller to retire
};

// Groups by dedup key; in each group the newest copy (ties: smaller node id)
// represents it, unless a dismissed copy carries the same id as the newest:
// then the first such dismissed copy does, so a dismissal is not lost.
StoredInsightGroups group_stored_insights(std::vector<StoredInsight> stored);

// The stored insight as it stands on the as-of day, or none: dismissed
// insights never show; a deterministic one shows only while `fresh` holds the
// same finding (same id) under its key, with the finding's wording and
// figures; any other shows unchanged until it expires. Below min_confidence
// it is dropped.
std::optional<InsightNode> view_insight_as_of(const StoredInsight& stored, std::int64_t as_of_ms,
                                              double min_confidence,
                                              const std::map<std::string, InsightNode>& fresh);

// base x (0.5 + 0.5 x 2^(-age_days / 7)); base is the priority when above 0,
// else half the confidence; age from changed_at_ms (else generated_at_ms).
double insight_rank_score(const InsightNode& node, std::int64_t as_of_ms);

// Score descending, then id ascending (also when a score is not a number),
// stable; cut to `limit`.
std::vector<InsightNode> rank_insights(std::vector<InsightNode> nodes, std::int64_t now_ms,
                                       std::size_t limit);

ExistingInsights existing_insight_summaries(const std::map<std::string, StoredInsight>& current);

}  // namespace qm_vault
