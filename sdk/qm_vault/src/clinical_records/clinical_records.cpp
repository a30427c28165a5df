// Health wiki, intake preference and baseline scan records and the clinical
// node rules.
#include "qm_vault/clinical_records.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "qm_base/record.h"

template <>
struct qm_base::RecordFields<qm_vault::HealthWiki> {
  using W = qm_vault::HealthWiki;
  static constexpr std::string_view name = "HealthWiki";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &W::id),
      qm_base::required("domain", &W::domain),
      qm_base::required("title", &W::title),
      qm_base::required("body", &W::body),
      qm_base::required("evidence_refs", &W::evidence_refs),
      qm_base::required("producer", &W::producer),
      qm_base::required("confidence", &W::confidence),
      qm_base::required("generated_at_ms", &W::generated_at_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::IntakePreferences> {
  using P = qm_vault::IntakePreferences;
  static constexpr std::string_view name = "IntakePreferences";
  static inline const auto fields = std::tuple{
      qm_base::optional("activity_level", &P::activity_level),
      qm_base::required("health_priorities", &P::health_priorities),
      qm_base::optional("extra_json", &P::extra_json),
      qm_base::required("updated_at_ms", &P::updated_at_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::BaselineScan> {
  using S = qm_vault::BaselineScan;
  static constexpr std::string_view name = "BaselineScan";
  static inline const auto fields = std::tuple{
      qm_base::required("scan_session_id", &S::scan_session_id),
      qm_base::required("completed_at_ms", &S::completed_at_ms),
      qm_base::required("heart_rate_bpm", &S::heart_rate_bpm),
      qm_base::optional("hrv_sdnn_ms", &S::hrv_sdnn_ms),
      qm_base::optional("hrv_lnrmssd_ms", &S::hrv_lnrmssd_ms),
      qm_base::optional("systolic_bp_mmhg", &S::systolic_bp_mmhg),
      qm_base::optional("diastolic_bp_mmhg", &S::diastolic_bp_mmhg),
      qm_base::optional("breathing_rate_bpm", &S::breathing_rate_bpm),
      qm_base::optional("stress_index", &S::stress_index),
      qm_base::optional("parasympathetic_activity", &S::parasympathetic_activity),
      qm_base::optional("cardiac_workload_mmhg_per_sec", &S::cardiac_workload_mmhg_per_sec),
      qm_base::optional("quality_json", &S::quality_json),
  };
};

namespace qm_vault {
namespace {

using qm_base::Json;

const Json* extensions_of(const Json& payload) {
  if (!payload.is_object()) return nullptr;
  auto found = payload.find("extensions");
  if (found == payload.end() || !found->is_object()) return nullptr;
  return &*found;
}

}  // namespace

std::optional<HealthWiki> HealthWiki::from_decrypted(const qm_vault_core::DecryptedNode& node) {
  const Json* extensions = extensions_of(node.payload);
  if (extensions == nullptr) return std::nullopt;
  auto wiki = extensions->find("wiki");
  if (wiki == extensions->end()) return std::nullopt;
  auto read = read_health_wiki(*wiki);
  if (!read) return std::nullopt;
  return std::move(*read);
}

Json write_health_wiki_json(const HealthWiki& wiki) {
  Json out = qm_base::to_json_value(wiki);
  if (!std::isfinite(wiki.confidence)) out["confidence"] = nullptr;
  return out;
}

qm_base::Result<HealthWiki, qm_base::JsonError> read_health_wiki(const Json& value) {
  return qm_base::read_json_value<HealthWiki>(value);
}

qm_base::Result<IntakePreferences, qm_base::JsonError> read_intake_preferences(const Json& value) {
  return qm_base::read_json_value<IntakePreferences>(value);
}

qm_base::Result<BaselineScan, qm_base::JsonError> read_baseline_scan(const Json& value) {
  return qm_base::read_json_value<BaselineScan>(value);
}

bool is_wiki_node(const qm_vault_core::DecryptedNode& node) {
  const Json* extensions = extensions_of(node.payload);
  return extensions != nullptr && extensions->contains("wiki");
}

namespace clinical {
std::optional<std::string> intake_field(const qm_vault_core::DecryptedNode& node) {
  if (node.source_kind != "onboarding-intake") return std::nullopt;
  const Json* extensions = extensions_of(node.payload);
  if (extensions == nullptr) return std::nullopt;
  auto field = extensions->find("intake_field");
  if (field == extensions->end() || !field->is_string()) return std::nullopt;
  const auto& text = field->get_ref<const std::string&>();
  if (text == "activity_level" || text == "health_priorities") return text;
  return std::nullopt;
}
}  // namespace clinical

bool retracts_earlier_version(std::string_view reason) {
  return reason.starts_with("primora_reconcile_") || reason == "person_status_correction";
}

}  // namespace qm_vault
