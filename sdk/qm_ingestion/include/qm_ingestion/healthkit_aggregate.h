// Per-day aggregation of Apple Health samples: a batch of samples is grouped
// by day and type, each group reduced to the statistics of its type's
// strategy, and each group becomes one canonical Signal node whose id
// depends only on issuer, type and day (so a day ingested again keeps its
// ids).
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_ingestion/canonical.h"
#include "qm_ingestion/healthkit_types.h"

namespace qm_ingestion {

// One (day, type) group.
struct AggregateResult {
  // The first ten bytes of the records' "endDate", or "unknown".
  std::string day;
  std::string hk_type;
  std::string signal_kind;
  // The strategy's text ("ContinuousStats", "DailySum", "Latest", "EventCount").
  std::string strategy;
  // Smallest and greatest "endDate" text (byte order); none without dates.
  std::optional<std::string> first_date;
  std::optional<std::string> last_date;
  // "count" and the strategy's statistics; may be empty. A statistic that is
  // not finite is null.
  qm_base::Json aggregates;
  std::uint32_t record_count = 0;

  friend bool operator==(const AggregateResult&, const AggregateResult&) = default;
};

// The groups of `records`, sorted by day, then type (byte order).
std::vector<AggregateResult> aggregate_records(std::span<const HealthRecord> records);

// One Signal node per result, in the same order.
std::vector<CanonicalNode> aggregates_to_nodes(std::span<const AggregateResult> results,
                                               std::string_view issuer, std::string_view subject);

// issuer + ":HK:" + the first 8 bytes (hex) of SHA-256(issuer:type:day).
std::string hk_node_id(std::string_view issuer, std::string_view type, std::string_view day);

// The instant of a phone export's time text: RFC 3339, or the export's own
// form "2024-03-05 23:40:00 -0800". None for anything else.
std::optional<qm_base::UnixTime> parse_export_time(std::string_view text);

}  // namespace qm_ingestion
