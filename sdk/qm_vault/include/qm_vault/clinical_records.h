// Records of the clinical part of the vault that cross the core interface
// (the health wiki page, the intake answers, a baseline face scan) and the
// small rules the clinical adapter applies to decrypted nodes: finding a wiki
// in a node, telling which intake answer a claim carries, and telling whether
// a retraction merely retires an earlier version.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/result.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

// A generated explainer page for one health domain, stored under a node's
// extensions.wiki.
struct HealthWiki {
  std::string id;
  std::string domain;
  std::string title;
  std::string body;
  std::vector<std::string> evidence_refs;
  std::string producer;
  double confidence = 0;
  std::int64_t generated_at_ms = 0;

  // The wiki a node's payload carries under extensions.wiki; none when there
  // is none or it does not read. Never fails.
  static std::optional<HealthWiki> from_decrypted(const qm_vault_core::DecryptedNode& node);

  friend bool operator==(const HealthWiki&, const HealthWiki&) = default;
};

struct IntakePreferences {
  std::optional<std::string> activity_level;
  std::vector<std::string> health_priorities;
  std::optional<std::string> extra_json;
  std::int64_t updated_at_ms = 0;

  friend bool operator==(const IntakePreferences&, const IntakePreferences&) = default;
};

struct BaselineScan {
  std::string scan_session_id;
  std::int64_t completed_at_ms = 0;
  double heart_rate_bpm = 0;
  std::optional<double> hrv_sdnn_ms;
  std::optional<double> hrv_lnrmssd_ms;
  std::optional<double> systolic_bp_mmhg;
  std::optional<double> diastolic_bp_mmhg;
  std::optional<double> breathing_rate_bpm;
  std::optional<double> stress_index;
  std::optional<double> parasympathetic_activity;
  std::optional<double> cardiac_workload_mmhg_per_sec;
  std::optional<std::string> quality_json;

  friend bool operator==(const BaselineScan&, const BaselineScan&) = default;
};

// The wiki object stored under extensions.wiki: eight members sorted by key,
// a non-finite confidence written as null.
qm_base::Json write_health_wiki_json(const HealthWiki& wiki);

// Strict readers of the three records (object or positional array form).
qm_base::Result<HealthWiki, qm_base::JsonError> read_health_wiki(const qm_base::Json& value);
qm_base::Result<IntakePreferences, qm_base::JsonError> read_intake_preferences(
    const qm_base::Json& value);
qm_base::Result<BaselineScan, qm_base::JsonError> read_baseline_scan(const qm_base::Json& value);

// Whether the payload's extensions object has a member "wiki" (any JSON
// value, null included).
bool is_wiki_node(const qm_vault_core::DecryptedNode& node);

namespace clinical {
// "activity_level" or "health_priorities" for an intake claim (source kind
// "onboarding-intake"); none otherwise.
std::optional<std::string> intake_field(const qm_vault_core::DecryptedNode& node);
}  // namespace clinical

// Whether a retraction with this reason only retires an earlier version
// (reasons beginning "primora_reconcile_", or "person_status_correction").
bool retracts_earlier_version(std::string_view reason);

}  // namespace qm_vault
