// Insight records: short dated findings the vault derives on the device from
// the person's daily signal values (a trend, an out-of-range day, a streak, a
// gap in readings, a relationship between two signals), their JSON form, the
// form in which one is stored as a vault node, and the construction rules
// every insight builder shares (id, dedup key, defaults, health domains).
//
// Thread safety: pure functions and plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

// A calendar day (UTC), counted in days from 1970-01-01.
using InsightDay = std::int64_t;

inline constexpr std::int64_t kMsPerDay = 86'400'000;
// How long a freshly built insight stays current.
inline constexpr std::int64_t kInsightLifetimeMs = 7 * kMsPerDay;
inline constexpr std::string_view kDeterministicProducer = "on-device-deterministic";

enum class InsightKind : std::uint8_t { trend, anomaly, streak, correlation, circadian, coverage };
enum class MetricDirection : std::uint8_t { up, down, flat };

struct InsightMetric {
  double value = 0.0;
  std::string unit;
  std::optional<double> baseline;
  std::optional<double> delta;
  MetricDirection direction = MetricDirection::flat;

  friend bool operator==(const InsightMetric&, const InsightMetric&) = default;
};

struct InsightWindow {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  friend bool operator==(const InsightWindow&, const InsightWindow&) = default;
};

// The statistics of one tested pair of signals.
struct PatternStats {
  std::string lead;
  std::string follow;
  std::uint32_t lag_days = 0;
  double r = 0.0;
  double p_value = 0.0;
  double q_value = 0.0;
  std::uint32_t tests = 0;
  std::uint32_t paired_days = 0;
  std::uint32_t effective_days = 0;
  double effect_sd = 0.0;

  friend bool operator==(const PatternStats&, const PatternStats&) = default;
};

struct InsightNode {
  std::string id;
  InsightKind kind = InsightKind::trend;
  std::vector<std::string> domains;
  std::vector<std::string> signals;
  std::string title;
  std::string detail;
  InsightMetric metric;
  double confidence = 0.0;
  InsightWindow window;
  std::vector<std::string> evidence_refs;
  std::string producer;
  std::int64_t generated_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  std::string dedup_key;
  double priority = 0.0;
  std::optional<std::int64_t> band;
  std::int64_t first_seen_ms = 0;
  std::int64_t changed_at_ms = 0;
  std::optional<std::int64_t> dismissed_at_ms;
  std::optional<PatternStats> pattern;

  friend bool operator==(const InsightNode&, const InsightNode&) = default;
};

// The stored name of a kind ("trend", ..., "coverage").
std::string_view insight_kind_name(InsightKind kind);

// The health domain names of the signals' primary domains, first-seen order,
// no repeats; a signal kind without a primary domain adds nothing.
std::vector<std::string> insight_domains(const std::vector<std::string>& signals);

// dedup_key + "#" + the first six bytes of SHA-256(hash_input) in lower-case hex.
std::string derive_insight_id(std::string_view dedup_key, std::string_view hash_input);

// Round half away from zero to one or three decimals.
double round1(double x);
double round3(double x);

// The first and the last millisecond of a day.
std::int64_t start_of_day_ms(InsightDay day);
std::int64_t end_of_day_ms(InsightDay day);

struct InsightParts {
  InsightKind kind = InsightKind::trend;
  std::string signal;
  std::string dedup_key;
  std::string id;
  std::string title;
  std::string detail;
  double confidence = 0.0;
  double priority = 0.0;
  InsightMetric metric;
  std::int64_t window_start_ms = 0;
  std::int64_t window_end_ms = 0;
  std::vector<std::string> evidence_refs;
  std::optional<std::int64_t> band;
  std::int64_t generated_at_ms = 0;
};

// A new single-signal insight with the builder's invariants: producer
// "on-device-deterministic", seven days of life, first seen and changed at
// generation, confidence rounded to three decimals, not dismissed.
InsightNode build_insight_node(InsightParts parts);

// The stored payload: {"insight": <node>, "signal_kind": "insight"}.
qm_base::Json insight_vault_payload(const InsightNode& node);

// (vault node id, insight) when the node's payload has "signal_kind" exactly
// "insight" and an "insight" value that reads as an InsightNode; otherwise none.
std::optional<std::pair<std::string, InsightNode>> insight_from_vault_node(
    const qm_vault_core::DecryptedNode& node);

bool is_deterministic_insight(const InsightNode& node);

}  // namespace qm_vault

template <>
struct qm_base::EnumTexts<qm_vault::InsightKind> {
  using E = qm_vault::InsightKind;
  static constexpr std::string_view name = "InsightKind";
  static constexpr qm_base::EnumText<E> table[] = {
      {"trend", E::trend},         {"anomaly", E::anomaly},
      {"streak", E::streak},       {"correlation", E::correlation},
      {"circadian", E::circadian}, {"coverage", E::coverage}};
};

template <>
struct qm_base::EnumTexts<qm_vault::MetricDirection> {
  using E = qm_vault::MetricDirection;
  static constexpr std::string_view name = "MetricDirection";
  static constexpr qm_base::EnumText<E> table[] = {
      {"up", E::up}, {"down", E::down}, {"flat", E::flat}};
};

// Both enumerations read from a name or a one-key object; any other JSON type
// is "invalid type: <found>, expected string or map".
namespace qm_vault::insight_detail {
template <class E>
qm_base::Result<E, qm_base::JsonError> read_insight_enum(const qm_base::JsonNode& node) {
  const qm_base::Json& value = node.value();
  if (!value.is_string() && !value.is_object()) {
    return qm_base::make_unexpected(qm_base::json_invalid_type(value, "string or map"));
  }
  return qm_base::read_enum(node, qm_base::EnumTexts<E>::table);
}
}  // namespace qm_vault::insight_detail

template <>
struct qm_base::JsonRead<qm_vault::InsightKind> {
  static qm_base::Result<qm_vault::InsightKind, qm_base::JsonError> read(
      const qm_base::JsonNode& node) {
    return qm_vault::insight_detail::read_insight_enum<qm_vault::InsightKind>(node);
  }
};

template <>
struct qm_base::JsonRead<qm_vault::MetricDirection> {
  static qm_base::Result<qm_vault::MetricDirection, qm_base::JsonError> read(
      const qm_base::JsonNode& node) {
    return qm_vault::insight_detail::read_insight_enum<qm_vault::MetricDirection>(node);
  }
};

template <>
struct qm_base::RecordFields<qm_vault::InsightMetric> {
  using R = qm_vault::InsightMetric;
  static constexpr std::string_view name = "InsightMetric";
  static inline const auto fields =
      std::tuple{qm_base::required("value", &R::value), qm_base::required("unit", &R::unit),
                 qm_base::optional("baseline", &R::baseline, qm_base::WriteAbsent::kNull),
                 qm_base::optional("delta", &R::delta, qm_base::WriteAbsent::kNull),
                 qm_base::required("direction", &R::direction)};
};

template <>
struct qm_base::RecordFields<qm_vault::InsightWindow> {
  using R = qm_vault::InsightWindow;
  static constexpr std::string_view name = "InsightWindow";
  static inline const auto fields = std::tuple{qm_base::required("start_ms", &R::start_ms),
                                               qm_base::required("end_ms", &R::end_ms)};
};

template <>
struct qm_base::RecordFields<qm_vault::PatternStats> {
  using R = qm_vault::PatternStats;
  static constexpr std::string_view name = "PatternStats";
  static inline const auto fields =
      std::tuple{qm_base::required("lead", &R::lead),
                 qm_base::required("follow", &R::follow),
                 qm_base::required("lag_days", &R::lag_days),
                 qm_base::required("r", &R::r),
                 qm_base::required("p_value", &R::p_value),
                 qm_base::required("q_value", &R::q_value),
                 qm_base::required("tests", &R::tests),
                 qm_base::required("paired_days", &R::paired_days),
                 qm_base::defaulted("effective_days", &R::effective_days),
                 qm_base::required("effect_sd", &R::effect_sd)};
};

template <>
struct qm_base::RecordFields<qm_vault::InsightNode> {
  using R = qm_vault::InsightNode;
  static constexpr std::string_view name = "InsightNode";
  static inline const auto fields =
      std::tuple{qm_base::required("id", &R::id),
                 qm_base::required("kind", &R::kind),
                 qm_base::required("domains", &R::domains),
                 qm_base::defaulted("signals", &R::signals),
                 qm_base::required("title", &R::title),
                 qm_base::required("detail", &R::detail),
                 qm_base::required("metric", &R::metric),
                 qm_base::required("confidence", &R::confidence),
                 qm_base::required("window", &R::window),
                 qm_base::required("evidence_refs", &R::evidence_refs),
                 qm_base::required("producer", &R::producer),
                 qm_base::required("generated_at_ms", &R::generated_at_ms),
                 qm_base::required("expires_at_ms", &R::expires_at_ms),
                 qm_base::required("dedup_key", &R::dedup_key),
                 qm_base::defaulted("priority", &R::priority),
                 qm_base::optional("band", &R::band),
                 qm_base::defaulted("first_seen_ms", &R::first_seen_ms),
                 qm_base::defaulted("changed_at_ms", &R::changed_at_ms),
                 qm_base::optional("dismissed_at_ms", &R::dismissed_at_ms),
                 qm_base::optional("pattern", &R::pattern)};
};
