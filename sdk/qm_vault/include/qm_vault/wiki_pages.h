// The health wiki overview pages: the on-device insights of one pass grouped
// by health domain, one page per domain that sums them up in plain
// sentences. Anomaly and coverage insights are left out, an insight repeated
// under the same dedup key counts once, and a correlation between two signals
// is filed under the domain of its second signal. Pure; never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qm_vault/clinical_records.h"
#include "qm_vault/insights.h"

namespace qm_vault {

// The title trimmed, with "." appended unless it ends with ".", "!" or "?".
std::string insight_sentence(const InsightNode& insight);

// Removes every insight whose sentence equals that of an earlier one in the
// list; the first of each sentence stays, the rest keep their order.
void first_of_each_sentence(std::vector<const InsightNode*>& insights);

// The id of every insight, in order: the page's evidence references.
std::vector<std::string> insight_reference_texts(std::span<const InsightNode* const> insights);

// One page per domain, in ascending order of the domain id, stamped `as_of`
// (milliseconds since the Unix epoch).
std::vector<HealthWiki> build_wiki_pages(std::span<const InsightNode> insights, std::int64_t as_of);

// The name the record kinds call it by.
inline std::vector<HealthWiki> build_wikis_from_insights(const std::vector<InsightNode>& insights,
                                                         std::int64_t now_ms) {
  return build_wiki_pages(insights, now_ms);
}

}  // namespace qm_vault
