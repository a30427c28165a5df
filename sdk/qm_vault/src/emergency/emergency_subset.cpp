// Builds the emergency subset from the shared emergency selection.
#include "qm_vault/emergency_subset.h"

#include <algorithm>
#include <utility>

#include "emergency/person_text.h"
#include "qm_base/time.h"
#include "qm_domain/clinical_time.h"
#include "qm_vault/patient.h"

namespace qm_vault::emergency {

namespace {

std::optional<std::string> text_member(const qm_base::Json* object, std::string_view key) {
  if (object == nullptr) return std::nullopt;
  auto text = qm_base::get_str(*object, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

const qm_base::Json* extensions_of(const DecryptedNode& node) {
  return qm_base::get_member(node.payload, "extensions");
}

const qm_base::Json* statement_of(const DecryptedNode& node) {
  return qm_base::get_member(node.payload, "statement");
}

std::optional<std::string> non_blank(std::string text) {
  if (detail::is_blank(text)) return std::nullopt;
  return text;
}

std::string rfc3339_now(const qm_base::Env& env) {
  return qm_base::format_rfc3339(env.now(), qm_base::SecondsFormat::AutoSi, false).value_or("");
}

}  // namespace

bool vital_order(const DecryptedNode& a, const DecryptedNode& b) {
  const auto a_time = qm_domain::clinical_time::clinical_time(a.node_type, a.payload);
  if (!a_time) return false;
  const auto b_time = qm_domain::clinical_time::clinical_time(b.node_type, b.payload);
  return !b_time || a_time->ms > b_time->ms;
}

EmergencyVital emergency_vital_row(const DecryptedNode& claim) {
  const qm_base::Json* statement = statement_of(claim);
  EmergencyVital vital;
  vital.name = claim_statement_text(claim);
  if (statement != nullptr) {
    if (const auto* value = qm_base::get_member(*statement, "value");
        value != nullptr && value->is_number()) {
      vital.value = qm_base::as_f64(*value);
    }
  }
  vital.unit = tidy_optional_text(text_member(statement, "units"));
  if (auto time = qm_domain::clinical_time::clinical_time(claim.node_type, claim.payload)) {
    vital.taken_at_ms = time->ms;
  }
  return vital;
}

std::vector<EmergencyVital> first_vital_rows(std::span<const DecryptedNode* const> claims,
                                             std::size_t n) {
  std::vector<EmergencyVital> rows;
  for (const DecryptedNode* claim : claims.first(std::min(n, claims.size()))) {
    rows.push_back(emergency_vital_row(*claim));
  }
  return rows;
}

VaultResult<EmergencySubset> build_emergency_subset(EmergencyRecords& records,
                                                    const qm_base::Env& env) {
  QM_TRY_ASSIGN(EmergencyNodes nodes, emergency_node_queries(records));
  const std::optional<DecryptedNode> view = patient::patient_view(nodes.persons);

  EmergencySubset subset;
  subset.patient.display_name = emergency_display_name(view);
  if (view) {
    subset.patient.date_of_birth = non_blank(detail::person_date_of_birth(view->payload));
    subset.patient.sex = non_blank(detail::person_sex(view->payload));
  }
  QM_TRY_ASSIGN(subset.patient.blood_type, person_blood_type(view, records));
  if (view) {
    const qm_base::Json* extensions = extensions_of(*view);
    subset.ice_contact = tidy_optional_text(text_member(extensions, "emergency_contact"));
    subset.code_status = tidy_optional_text(text_member(extensions, "code_status"));
  }

  for (const DecryptedNode* claim : allergy_claims(nodes.claims)) {
    const qm_base::Json* extensions = extensions_of(*claim);
    subset.allergies.push_back({claim_statement_text(*claim),
                                tidy_optional_text(text_member(extensions, "criticality")),
                                tidy_optional_text(text_member(extensions, "reaction"))});
  }
  for (const auto& claim : medication_claims(nodes.claims)) {
    const qm_base::Json* extensions = extensions_of(claim);
    // A sig that is a text wins over dosage, even when blank.
    std::optional<std::string> sig = text_member(extensions, "sig");
    if (!sig) sig = text_member(extensions, "dosage");
    subset.medications.push_back({claim_statement_text(claim), tidy_optional_text(sig)});
  }
  for (std::string& problem : active_problem_texts(nodes.claims)) {
    subset.problems.push_back({std::move(problem)});
  }

  QM_TRY_ASSIGN(auto labs, records.latest_lab_results());
  for (auto& lab : labs) {
    if (subset.critical_labs.size() == kEmergencyListCap) break;
    if (lab.taken_at_ms == 0) continue;
    subset.critical_labs.push_back(std::move(lab));
  }

  // Untimed vitals are not listed; the rest newest first (vital_order, with
  // each node's time read once).
  const std::vector<DecryptedNode> vitals = vital_claims(nodes.claims);
  std::vector<const DecryptedNode*> dated;
  dated.reserve(vitals.size());
  for (const DecryptedNode& claim : vitals) dated.push_back(&claim);
  clinically_dated_nodes(dated);
  std::vector<std::pair<std::int64_t, const DecryptedNode*>> timed;
  timed.reserve(dated.size());
  for (const DecryptedNode* claim : dated) {
    const auto time = qm_domain::clinical_time::clinical_time(claim->node_type, claim->payload);
    timed.emplace_back(time ? time->ms : 0, claim);
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < timed.size(); ++i) dated[i] = timed[i].second;
  subset.vitals = first_vital_rows(dated, kEmergencyListCap);

  for (std::string& device : implant_device_texts(nodes.claims)) {
    subset.implants_devices.push_back({std::move(device)});
  }

  subset.generated_at = rfc3339_now(env);
  return subset;
}

std::string emergency_subset_json(const EmergencySubset& subset) {
  return qm_base::to_json_text(subset);
}

}  // namespace qm_vault::emergency
