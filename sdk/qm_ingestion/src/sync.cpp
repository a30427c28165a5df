// Sync run records, dedup keys and refresh windows.
#include "qm_ingestion/sync.h"

#include "qm_base/digest.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {
namespace {

// `instant` moved back by `days` days, or none when that leaves the range.
std::optional<qm_base::UnixTime> days_before(qm_base::UnixTime instant, std::uint32_t days) {
  std::int64_t seconds = 0;
  if (__builtin_sub_overflow(instant.seconds,
                             static_cast<std::int64_t>(days) * qm_base::kSecondsPerDay, &seconds)) {
    return std::nullopt;
  }
  return qm_base::UnixTime{seconds, instant.nanos};
}

}  // namespace

std::string_view display(SyncMode mode) {
  return mode == SyncMode::Primora ? "PRIMORA" : "REFRESH";
}

std::string_view display(SyncStatus status) {
  switch (status) {
    case SyncStatus::Complete:
      return "COMPLETE";
    case SyncStatus::Partial:
      return "PARTIAL";
    case SyncStatus::Failed:
      return "FAILED";
  }
  return "FAILED";
}

std::vector<std::string> SyncRunConfig::default_resource_types() {
  return {"Patient",           "Observation",      "Condition",          "MedicationStatement",
          "DocumentReference", "DiagnosticReport", "AllergyIntolerance", "Procedure",
          "Immunization",      "Encounter"};
}

qm_base::Json SyncRunResult::to_json() const { return qm_base::to_json_value(*this); }

std::string compute_fhir_dedup_key(std::string_view issuer_id, std::string_view resource_type,
                                   std::string_view resource_id, std::string_view last_updated) {
  std::string joined;
  joined.reserve(issuer_id.size() + resource_type.size() + resource_id.size() +
                 last_updated.size() + 3);
  joined.append(issuer_id).append("|").append(resource_type).append("|");
  joined.append(resource_id).append("|").append(last_updated);
  return qm_base::sha256_hex(joined);
}

std::optional<std::string> compute_delta_since(std::string_view since, std::uint32_t days) {
  const auto parsed = qm_base::parse_rfc3339(since);
  if (!parsed) return std::nullopt;
  const auto earlier = days_before(parsed->instant, days);
  if (!earlier) return std::nullopt;
  return rfc3339_utc(*earlier);
}

std::string clamp_to_lookback_window(std::string_view since, std::uint32_t days,
                                     const qm_base::Clock& clock) {
  const qm_base::UnixTime now = clock.now();
  // A bound before the representable range cannot be passed: no clamp then.
  const qm_base::UnixTime bound = days_before(now, days).value_or(qm_base::UnixTime{});
  const auto parsed = qm_base::parse_rfc3339(since);
  if (parsed && parsed->instant >= bound) return std::string(since);
  return rfc3339_utc(bound);
}

}  // namespace qm_ingestion
