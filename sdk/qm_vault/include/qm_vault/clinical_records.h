// Health wiki pages, intake preferences and baseline scans: three records
// that cross the core interface, and the small rules the clinical adapter,
// the wiki pass and the sync merge apply to decrypted nodes.
//
// A health wiki page is stored under a node payload's `extensions.wiki` as a
// JSON object of its eight fields (members sorted by key). Intake answers are
// Claim nodes of source kind "onboarding-intake" naming their field under
// `extensions.intake_field`.
//
// The node listings return the store's failure: a failed query is never read
// as "no wiki" or "no intake answer".
//
// Thread safety: pure functions, except the listings, which take the store's
// lock for their query.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

struct HealthWiki {
  std::string id;
  std::string domain;
  std::string title;
  std::string body;
  std::vector<std::string> evidence_refs;
  std::string producer;
  double confidence = 0.0;
  std::int64_t generated_at_ms = 0;

  // The wiki held under payload.extensions.wiki when it reads as one; none
  // otherwise (the reading error is dropped). Type, class and status of the
  // node play no part.
  static std::optional<HealthWiki> from_decrypted(const qm_vault_core::DecryptedNode& node);
};

struct IntakePreferences {
  std::optional<std::string> activity_level;
  std::vector<std::string> health_priorities;
  std::optional<std::string> extra_json;
  std::int64_t updated_at_ms = 0;
};

struct BaselineScan {
  std::string scan_session_id;
  std::int64_t completed_at_ms = 0;
  double heart_rate_bpm = 0.0;
  std::optional<double> hrv_sdnn_ms;
  std::optional<double> hrv_lnrmssd_ms;
  std::optional<double> systolic_bp_mmhg;
  std::optional<double> diastolic_bp_mmhg;
  std::optional<double> breathing_rate_bpm;
  std::optional<double> stress_index;
  std::optional<double> parasympathetic_activity;
  std::optional<double> cardiac_workload_mmhg_per_sec;
  std::optional<std::string> quality_json;
};

// The object stored under extensions.wiki: the eight fields, members sorted
// by key, a non-finite confidence as null. Never fails.
qm_base::Json write_health_wiki_json(const HealthWiki& wiki);

namespace clinical {
// "activity_level" or "health_priorities" when the node's source kind is
// exactly "onboarding-intake" and extensions.intake_field is one of those
// texts; none otherwise.
std::optional<std::string> intake_field(const qm_vault_core::DecryptedNode& node);
}  // namespace clinical

// True when the payload is an object whose `extensions` is an object holding
// a member `wiki` of any JSON type.
bool is_wiki_node(const qm_vault_core::DecryptedNode& node);

// True when a retraction with this reason merely retires an earlier version:
// it begins with "primora_reconcile_" or is exactly "person_status_correction".
bool retracts_earlier_version(std::string_view reason);

// A node query of the store (VaultCore::query_nodes, or the adapter's).
using NodeQueryFn =
    std::function<qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>>(
        const qm_vault_core::NodeQuery&)>;

// The active "DerivedArtifact" nodes of source kind "health-wiki" (at most
// 20,000, in the store's order) that are wiki nodes; the store's error when
// the query fails.
[[nodiscard]] qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> list_wiki_nodes(
    const NodeQueryFn& query);
// The active "Claim" nodes (at most 20,000, in the store's order) that carry
// an intake answer; the store's error when the query fails.
[[nodiscard]] qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>>
list_intake_claims(const NodeQueryFn& query);

}  // namespace qm_vault

template <>
struct qm_base::RecordFields<qm_vault::HealthWiki> {
  using R = qm_vault::HealthWiki;
  static constexpr std::string_view name = "HealthWiki";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("domain", &R::domain),
      qm_base::required("title", &R::title),
      qm_base::required("body", &R::body),
      qm_base::required("evidence_refs", &R::evidence_refs),
      qm_base::required("producer", &R::producer),
      qm_base::required("confidence", &R::confidence),
      qm_base::required("generated_at_ms", &R::generated_at_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::IntakePreferences> {
  using R = qm_vault::IntakePreferences;
  static constexpr std::string_view name = "IntakePreferences";
  static inline const auto fields = std::tuple{
      qm_base::optional("activity_level", &R::activity_level),
      qm_base::required("health_priorities", &R::health_priorities),
      qm_base::optional("extra_json", &R::extra_json),
      qm_base::required("updated_at_ms", &R::updated_at_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::BaselineScan> {
  using R = qm_vault::BaselineScan;
  static constexpr std::string_view name = "BaselineScan";
  static inline const auto fields = std::tuple{
      qm_base::required("scan_session_id", &R::scan_session_id),
      qm_base::required("completed_at_ms", &R::completed_at_ms),
      qm_base::required("heart_rate_bpm", &R::heart_rate_bpm),
      qm_base::optional("hrv_sdnn_ms", &R::hrv_sdnn_ms),
      qm_base::optional("hrv_lnrmssd_ms", &R::hrv_lnrmssd_ms),
      qm_base::optional("systolic_bp_mmhg", &R::systolic_bp_mmhg),
      qm_base::optional("diastolic_bp_mmhg", &R::diastolic_bp_mmhg),
      qm_base::optional("breathing_rate_bpm", &R::breathing_rate_bpm),
      qm_base::optional("stress_index", &R::stress_index),
      qm_base::optional("parasympathetic_activity", &R::parasympathetic_activity),
      qm_base::optional("cardiac_workload_mmhg_per_sec", &R::cardiac_workload_mmhg_per_sec),
      qm_base::optional("quality_json", &R::quality_json),
  };
};
