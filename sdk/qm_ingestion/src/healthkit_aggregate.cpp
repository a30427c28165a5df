// Per-day statistics of Apple Health samples and the Signal nodes made from
// them.
#include "qm_ingestion/healthkit_aggregate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/numbers.h"
#include "qm_protocol/schema_payload_builders.h"
#include "qm_protocol/schema_payload_healthkit.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

constexpr std::size_t kDayLength = 10;
constexpr std::string_view kUnknownDay = "unknown";

// One decimal place, halves away from zero.
double tenth(double x) { return std::round(x * 10.0) / 10.0; }

// A statistic as JSON: a number, or null when it is not finite.
Json stat(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

std::string day_of(const HealthRecord& record) {
  if (!record.end_date) return std::string(kUnknownDay);
  const std::string& end = *record.end_date;
  if (end.size() == kDayLength) return end;
  // Byte 10 must start a character, so the day never splits one.
  if (end.size() > kDayLength && (static_cast<unsigned char>(end[kDayLength]) & 0xC0) != 0x80) {
    return end.substr(0, kDayLength);
  }
  return std::string(kUnknownDay);
}

double percentile(const std::vector<double>& sorted, double q) {
  const std::size_t n = sorted.size();
  if (n == 1) return sorted[0];
  const double position = static_cast<double>(n - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(position));
  const std::size_t hi = std::min(static_cast<std::size_t>(std::ceil(position)), n - 1);
  const double f = position - static_cast<double>(lo);
  return tenth((1.0 - f) * sorted[lo] + f * sorted[hi]);
}

// The seconds a record covers; none when either end is missing or unreadable,
// or the end lies before the start.
std::optional<std::int64_t> duration_seconds(const HealthRecord& record) {
  if (!record.start_date || !record.end_date) return std::nullopt;
  const auto start = parse_export_time(*record.start_date);
  const auto end = parse_export_time(*record.end_date);
  if (!start || !end || *end < *start) return std::nullopt;
  return end->seconds - start->seconds;
}

Json aggregate_group(const std::vector<const HealthRecord*>& group, AggregationStrategy strategy) {
  Json out = Json::object();
  const auto record_count = static_cast<std::uint64_t>(group.size());
  if (strategy == AggregationStrategy::EventCount) {
    // Each record's own span counts; one without a readable span adds nothing.
    std::int64_t total = 0;
    for (const HealthRecord* record : group) total += duration_seconds(*record).value_or(0);
    out["count"] = record_count;
    out["duration_total_seconds"] = stat(static_cast<double>(total));
    return out;
  }

  std::vector<double> values;
  values.reserve(group.size());
  // (endDate, value) of the records that have both, in group order.
  std::vector<std::pair<const std::string*, double>> dated;
  for (const HealthRecord* record : group) {
    if (!record->value) continue;
    const auto value = qm_base::parse_f64(*record->value);
    if (!value) continue;
    values.push_back(*value);
    if (record->end_date) dated.emplace_back(&*record->end_date, *value);
  }
  const std::size_t n = values.size();
  double sum = 0.0;
  for (double v : values) sum += v;

  switch (strategy) {
    case AggregationStrategy::DailySum:
      out["count"] = static_cast<std::uint64_t>(n);
      out["sum"] = stat(n == 0 ? 0.0 : tenth(sum));
      out["mean_per_record"] = stat(n == 0 ? 0.0 : tenth(sum / static_cast<double>(n)));
      return out;
    case AggregationStrategy::Latest: {
      if (n == 0) return out;
      double latest = values.front();
      const std::string* latest_date = nullptr;
      for (const auto& [date, value] : dated) {
        if (latest_date == nullptr || *date >= *latest_date) {
          latest_date = date;
          latest = value;
        }
      }
      double min = std::numeric_limits<double>::quiet_NaN();
      double max = min;
      for (double v : values) {
        if (std::isnan(v)) continue;
        if (std::isnan(min) || v < min) min = v;
        if (std::isnan(max) || v > max) max = v;
      }
      out["count"] = static_cast<std::uint64_t>(n);
      out["latest"] = stat(tenth(latest));
      out["min"] = stat(min);
      out["max"] = stat(max);
      out["mean"] = stat(tenth(sum / static_cast<double>(n)));
      return out;
    }
    case AggregationStrategy::ContinuousStats:
    case AggregationStrategy::WorkoutStatistics: {
      // NaN has no place in an ascending order: such values are left out.
      std::erase_if(values, [](double v) { return std::isnan(v); });
      if (values.empty()) return out;
      std::sort(values.begin(), values.end());
      const auto count = static_cast<double>(values.size());
      double total = 0.0;
      for (double v : values) total += v;
      const double mean = total / count;
      double squares = 0.0;
      for (double v : values) squares += (v - mean) * (v - mean);
      out["count"] = static_cast<std::uint64_t>(values.size());
      out["min"] = stat(values.front());
      out["max"] = stat(values.back());
      out["mean"] = stat(tenth(mean));
      out["std"] = stat(tenth(std::sqrt(squares / count)));
      out["p50"] = stat(percentile(values, 0.5));
      out["p95"] = stat(percentile(values, 0.95));
      return out;
    }
    case AggregationStrategy::EventCount:
      break;
  }
  return out;
}

// The node value: the first of mean, sum, latest and count present.
std::optional<Json> node_value(const Json& aggregates) {
  for (const char* key : {"mean", "sum", "latest", "count"}) {
    const auto it = aggregates.find(key);
    if (it != aggregates.end()) return *it;
  }
  return std::nullopt;
}

// Blood-pressure components share one protocol signal kind; the table's own
// kind keeps them apart.
bool is_blood_pressure_component(std::string_view signal_kind) {
  return signal_kind == "blood_pressure_systolic" || signal_kind == "blood_pressure_diastolic";
}

}  // namespace

std::optional<qm_base::UnixTime> parse_export_time(std::string_view text) {
  if (auto parsed = qm_base::parse_rfc3339(text)) return parsed->instant;
  // "YYYY-MM-DD HH:MM:SS +HHMM"
  constexpr std::size_t kExportLength = 25;
  if (text.size() != kExportLength || text[10] != ' ' || text[19] != ' ' ||
      (text[20] != '+' && text[20] != '-')) {
    return std::nullopt;
  }
  std::string rfc;
  rfc.reserve(kExportLength + 1);
  rfc.append(text.substr(0, 10)).push_back('T');
  rfc.append(text.substr(11, 8));
  rfc.append(text.substr(20, 3)).push_back(':');
  rfc.append(text.substr(23, 2));
  if (auto parsed = qm_base::parse_rfc3339(rfc)) return parsed->instant;
  return std::nullopt;
}

std::string hk_node_id(std::string_view issuer, std::string_view type, std::string_view day) {
  std::string key;
  key.reserve(issuer.size() + type.size() + day.size() + 2);
  key.append(issuer).push_back(':');
  key.append(type).push_back(':');
  key.append(day);
  const qm_base::Sha256Digest digest = qm_base::sha256(key);
  constexpr std::size_t kIdBytes = 8;
  return std::string(issuer) + ":HK:" + qm_base::hex_encode(std::span(digest.data(), kIdBytes));
}

std::vector<AggregateResult> aggregate_records(std::span<const HealthRecord> records) {
  // Sorted by (day, type) as it fills, so the results come out in order.
  std::map<std::pair<std::string, std::string>, std::vector<const HealthRecord*>> groups;
  for (const HealthRecord& record : records)
    groups[{day_of(record), record.type}].push_back(&record);

  std::vector<AggregateResult> results;
  results.reserve(groups.size());
  for (auto& [key, group] : groups) {
    const AggregationStrategy strategy = strategy_for_hk_type(key.second);
    AggregateResult result;
    result.day = key.first;
    result.hk_type = key.second;
    result.signal_kind = std::string(signal_kind_for_hk_type(key.second));
    result.strategy = std::string(as_str(strategy));
    for (const HealthRecord* record : group) {
      if (!record->end_date) continue;
      if (!result.first_date || *record->end_date < *result.first_date)
        result.first_date = *record->end_date;
      if (!result.last_date || *record->end_date > *result.last_date)
        result.last_date = *record->end_date;
    }
    result.aggregates = aggregate_group(group, strategy);
    result.record_count = static_cast<std::uint32_t>(group.size());
    results.push_back(std::move(result));
  }
  return results;
}

std::vector<CanonicalNode> aggregates_to_nodes(std::span<const AggregateResult> results,
                                               std::string_view issuer, std::string_view subject) {
  std::vector<CanonicalNode> nodes;
  nodes.reserve(results.size());
  for (const AggregateResult& result : results) {
    const qm_protocol::SignalKind kind = qm_protocol::map_hk_event_to_signal_kind(result.hk_type);
    const std::string event_time = result.day + "T00:00:00Z";

    Json extensions = Json::object();
    extensions["hk_type"] = result.hk_type;
    extensions["strategy"] = result.strategy;
    extensions["day"] = result.day;
    extensions["aggregates"] = result.aggregates;
    if (kind == qm_protocol::SignalKind::other || is_blood_pressure_component(result.signal_kind)) {
      extensions["hk_signal_kind"] = result.signal_kind;
    }
    if (const auto codeable = codeable_for_hk_type(result.hk_type)) {
      extensions["codeable"] = Json{
          {"system", codeable->system}, {"code", codeable->code}, {"display", codeable->display}};
    }

    qm_protocol::SignalPayloadInput input;
    input.status = qm_protocol::PayloadStatus::active;
    input.event_time = event_time;
    input.subject_ref = std::string(subject);
    input.signal_kind = kind;
    input.granularity = qm_protocol::SignalGranularity::windowed_aggregate;
    input.source = qm_protocol::SignalSource{.app = "Apple Health"};
    input.storage = qm_protocol::StoragePointer::inline_storage();
    if (auto value = node_value(result.aggregates)) {
      // The roll-up reads sample times as RFC 3339; an export's own time form
      // is rewritten, and a group without a readable time takes its day.
      std::string t = event_time;
      if (result.last_date) {
        if (const auto instant = parse_export_time(*result.last_date)) t = rfc3339_utc(*instant);
      }
      input.values.push_back(qm_protocol::SignalValuePoint{std::move(t), std::move(*value),
                                                           std::nullopt, std::nullopt});
    }
    input.extensions = std::move(extensions);

    CanonicalNode node;
    node.id = hk_node_id(issuer, result.hk_type, result.day);
    node.node_type = "Signal";
    node.node_class = "Signal";
    node.subject_ref = std::string(subject);
    node.source_resource_type = "HKQuantityType";
    node.source_resource_id = result.hk_type + ":" + result.day;
    node.issuer_id = std::string(issuer);
    node.ring = "R1";
    node.subtype = result.signal_kind;
    if (result.last_date) node.time = CanonicalTime{*result.last_date, *result.last_date};
    node.payload = qm_protocol::build_signal_payload(std::move(input));
    node.provenance_level = ProvenanceLevel::Verified;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace qm_ingestion
