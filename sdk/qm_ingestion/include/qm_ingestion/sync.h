// The records of a FHIR sync run: its mode, status, configuration, fetched
// pages and result, the policy defaults, and the keys and windows the run
// computes (dedup keys, the refresh window's start).
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/time.h"
#include "qm_corvalis/graph.h"

namespace qm_ingestion {

// `Primora`: a full pull without a time window; `Refresh`: only recently
// changed resources.
enum class SyncMode : std::uint8_t { Primora = 0, Refresh = 1 };
// "PRIMORA" or "REFRESH".
std::string_view display(SyncMode mode);

// A run ends `Complete` or `Partial`; `Failed` is never set by a run.
enum class SyncStatus : std::uint8_t { Complete = 0, Partial = 1, Failed = 2 };
// "COMPLETE", "PARTIAL" or "FAILED".
std::string_view display(SyncStatus status);

struct SyncRunConfig {
  std::string issuer_id;
  std::string connection_id;  // not read by the run
  std::string patient_id;
  // The subject of the nodes; the patient id when empty.
  std::string subject_ref;
  std::vector<std::string> resource_types;
  std::uint32_t lookback_days = 45;
  std::uint32_t delta_overlap_days = 14;
  SyncMode mode = SyncMode::Refresh;

  // "Patient", "Observation", "Condition", "MedicationStatement",
  // "DocumentReference", "DiagnosticReport", "AllergyIntolerance",
  // "Procedure", "Immunization", "Encounter".
  static std::vector<std::string> default_resource_types();
};

// One page of fetched resources of one type.
struct FetchPage {
  std::vector<qm_base::Json> resources;
  std::uint64_t page_index = 0;
  // The server's total when it gave one; not read by the run.
  std::uint64_t total = 0;
};

// A resource type whose fetch or batch record failed, with the sanitised
// error text.
struct SyncError {
  std::string resource_type;
  std::string message;
  friend bool operator==(const SyncError&, const SyncError&) = default;
};

// A fetched resource that yielded no stored node, and why.
struct SyncRefusal {
  std::string resource_type;
  std::string resource_id;
  std::string reason;
  friend bool operator==(const SyncRefusal&, const SyncRefusal&) = default;
};

struct SyncRunResult {
  SyncStatus status = SyncStatus::Complete;
  std::uint64_t resources_fetched = 0;
  std::uint64_t resources_stored = 0;
  std::uint64_t duplicates_skipped = 0;
  std::uint64_t provenance_filtered = 0;
  // Stored nodes per type; a type has an entry once one of its pages was
  // processed.
  std::map<std::string, std::uint64_t> resource_counts;
  // Why types were not (fully) fetched; a run with entries here is Partial.
  std::vector<SyncError> errors;
  // Every resource counted in `provenance_filtered`, with its reason.
  std::vector<SyncRefusal> refused;
  // The graph records made, in order; never part of the JSON form.
  std::vector<qm_corvalis::Node> nodes;

  // The JSON form: every field above except `nodes`, keys in byte order,
  // the status as "Complete", "Partial" or "Failed".
  qm_base::Json to_json() const;
};

struct PolicyDefaults {
  std::string refresh_cadence = "monthly";
  std::uint32_t lookback_days = 45;
  std::uint32_t delta_overlap_days = 14;
};

// Lower-case hex SHA-256 of the four texts joined by "|".
std::string compute_fhir_dedup_key(std::string_view issuer_id, std::string_view resource_type,
                                   std::string_view resource_id, std::string_view last_updated);

// The instant `days` days before `since`, written as `rfc3339_utc` writes;
// none when `since` is not RFC 3339.
std::optional<std::string> compute_delta_since(std::string_view since, std::uint32_t days);

// `since` unchanged when it is RFC 3339 and not earlier than now minus
// `days` days; otherwise that lower bound, written as `rfc3339_utc` writes.
std::string clamp_to_lookback_window(
    std::string_view since, std::uint32_t days,
    const qm_base::Clock& clock = qm_base::SystemClock::instance());

}  // namespace qm_ingestion

template <>
struct qm_base::EnumTexts<qm_ingestion::SyncStatus> {
  using E = qm_ingestion::SyncStatus;
  static constexpr std::string_view name = "SyncStatus";
  static constexpr qm_base::EnumText<E> table[] = {
      {"Complete", E::Complete}, {"Partial", E::Partial}, {"Failed", E::Failed}};
};

template <>
struct qm_base::RecordFields<qm_ingestion::SyncError> {
  using R = qm_ingestion::SyncError;
  static constexpr std::string_view name = "SyncError";
  static inline const auto fields =
      std::tuple{qm_base::required("resource_type", &R::resource_type),
                 qm_base::required("message", &R::message)};
};

template <>
struct qm_base::RecordFields<qm_ingestion::SyncRefusal> {
  using R = qm_ingestion::SyncRefusal;
  static constexpr std::string_view name = "SyncRefusal";
  static inline const auto fields = std::tuple{
      qm_base::required("resource_type", &R::resource_type),
      qm_base::required("resource_id", &R::resource_id), qm_base::required("reason", &R::reason)};
};

template <>
struct qm_base::RecordFields<qm_ingestion::SyncRunResult> {
  using R = qm_ingestion::SyncRunResult;
  static constexpr std::string_view name = "SyncRunResult";
  static inline const auto fields = std::tuple{
      qm_base::required("status", &R::status),
      qm_base::required("resources_fetched", &R::resources_fetched),
      qm_base::required("resources_stored", &R::resources_stored),
      qm_base::required("duplicates_skipped", &R::duplicates_skipped),
      qm_base::required("provenance_filtered", &R::provenance_filtered),
      qm_base::required("resource_counts", &R::resource_counts),
      qm_base::required("errors", &R::errors),
      qm_base::required("refused", &R::refused),
  };
};
