// Daily summaries: one signal kind on one calendar day condensed into counts,
// total, average, extremes, quartiles, first and last value and the shared
// unit. The vault's roll-up computes one per kind and day from that day's
// canonical nodes and stores it as a Signal node of issuer "rollup"; it reads
// stored summaries back through the JSON form declared here.
//
// Thread safety: pure functions and plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/time.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {

struct DailySummary {
  std::string domain;
  qm_base::CivilDate date;
  // Shared by every sample (ASCII case aside); never for blood pressure.
  std::optional<std::string> unit;
  // The sum, only for kinds whose daily aggregation is a sum.
  std::optional<double> total;
  // Nodes that contributed at least one sample (not the number of samples).
  std::uint32_t count = 0;
  double avg = 0.0;
  double min = 0.0;
  double max = 0.0;
  double p25 = 0.0;
  double p50 = 0.0;
  double p75 = 0.0;
  std::optional<double> first;
  std::optional<double> last;
  std::uint32_t source_node_count = 0;
  std::int64_t source_first_seen_ms = 0;
  std::int64_t source_last_seen_ms = 0;
  std::uint16_t schema_version = 3;

  // The summary's Signal node: id issuer + ":DailySummary:" + domain + ":" +
  // day, event time day + "T00:00:00Z", level Verified.
  CanonicalNode into_canonical_node(std::string_view subject_ref, std::string_view issuer_id) &&;

  friend bool operator==(const DailySummary&, const DailySummary&) = default;
};

// The summary of the samples in `nodes` (payload → "payload" → "values"), or
// none without a valid sample. The caller passes only the day's nodes.
// Non-finite values are no samples. A blood-pressure node marked systolic or
// diastolic (by its subtype or its "hk_signal_kind" extension) counts only
// for the domain of that name, so the two are never averaged together.
std::optional<DailySummary> compute_daily_summary(std::string_view domain,
                                                  const qm_base::CivilDate& date,
                                                  std::span<const CanonicalNode> nodes);

// One sample: ("t" as Unix milliseconds, "v"); none when "t" is not an RFC
// 3339 text or "v" not a finite number.
std::optional<std::pair<std::int64_t, double>> sample_of(const qm_base::Json& sample);

// The summary's JSON form (keys in ascending order). Read it back with
// qm_base::read_json_text<DailySummary> or read_json_value<DailySummary>.
qm_base::Json to_json(const DailySummary& summary);

namespace daily_summary_detail {
qm_base::Result<qm_base::CivilDate, qm_base::JsonError> read_date(const qm_base::JsonNode& node);
void write_date(qm_base::JsonWriter& writer, const qm_base::CivilDate& date);
}  // namespace daily_summary_detail

}  // namespace qm_ingestion

template <>
struct qm_base::RecordFields<qm_ingestion::DailySummary> {
  using R = qm_ingestion::DailySummary;
  static constexpr std::string_view name = "DailySummary";
  static inline const auto fields = std::tuple{
      qm_base::required("domain", &R::domain),
      qm_base::required(
          "date", &R::date,
          qm_base::JsonCodec<qm_base::CivilDate>{qm_ingestion::daily_summary_detail::read_date,
                                                 qm_ingestion::daily_summary_detail::write_date}),
      qm_base::optional("unit", &R::unit),
      qm_base::optional("total", &R::total),
      qm_base::required("count", &R::count),
      qm_base::required("avg", &R::avg),
      qm_base::required("min", &R::min),
      qm_base::required("max", &R::max),
      qm_base::required("p25", &R::p25),
      qm_base::required("p50", &R::p50),
      qm_base::required("p75", &R::p75),
      qm_base::optional("first", &R::first, qm_base::WriteAbsent::kNull),
      qm_base::optional("last", &R::last, qm_base::WriteAbsent::kNull),
      qm_base::required("source_node_count", &R::source_node_count),
      qm_base::required("source_first_seen_ms", &R::source_first_seen_ms),
      qm_base::required("source_last_seen_ms", &R::source_last_seen_ms),
      qm_base::required("schema_version", &R::schema_version),
  };
};
