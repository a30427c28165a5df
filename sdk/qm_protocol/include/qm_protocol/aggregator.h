// Daily aggregation: a batch of normalised events reduced to one summary per
// UTC day and event type, with the reduction fixed per event type.
//
// The day is the first ten bytes of an event's UTC start time, not parsed;
// events whose start is shorter, or whose first ten bytes are not ASCII, are
// skipped. Results come sorted by day, then event type, byte by byte. Counts
// and summed durations saturate at their type's limit instead of wrapping.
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
#include "qm_base/record.h"
#include "qm_protocol/schemas.h"

namespace qm_protocol {

enum class AggregationStrategy : std::uint8_t { ContinuousStats, DailySum, Latest, EventCount };

// "continuous_stats", "daily_sum", "latest" or "event_count".
std::string_view as_str(AggregationStrategy strategy);

// The strategy of an event type (exact match); ContinuousStats otherwise.
AggregationStrategy strategy_for_event_type(std::string_view event_type);

// The snake_case signal kind an event type is filed under; "unknown"
// otherwise.
std::string_view signal_kind_for_event_type(std::string_view event_type);

// One day of one event type.
struct DailyAggregate {
  std::string day;  // "YYYY-MM-DD"
  std::string event_type;
  std::string signal_kind;
  std::string strategy;
  std::optional<std::string> unit;      // of the group's first event
  std::optional<std::string> first_ts;  // smallest start time
  std::optional<std::string> last_ts;   // largest start time
  qm_base::Json aggregates;
  std::uint32_t count = 0;  // events in the group

  friend bool operator==(const DailyAggregate&, const DailyAggregate&) = default;
};

// Groups, reduces and sorts as described above. Groups with nothing usable
// under their strategy produce no aggregate.
std::vector<DailyAggregate> aggregate_events(std::span<const NormalizedHealthEvent> events);

}  // namespace qm_protocol

template <>
struct qm_base::RecordFields<qm_protocol::DailyAggregate> {
  using R = qm_protocol::DailyAggregate;
  static constexpr std::string_view name = "DailyAggregate";
  static inline const auto fields = std::tuple{
      qm_base::required("day", &R::day),
      qm_base::required("event_type", &R::event_type),
      qm_base::required("signal_kind", &R::signal_kind),
      qm_base::required("strategy", &R::strategy),
      qm_base::optional("unit", &R::unit),
      qm_base::optional("first_ts", &R::first_ts),
      qm_base::optional("last_ts", &R::last_ts),
      qm_base::required("aggregates", &R::aggregates),
      qm_base::required("count", &R::count),
  };
};
