// The shared record selection of the emergency subset and the emergency card.
#include "qm_vault/emergency_selection.h"

#include <array>
#include <utility>

#include "emergency/person_text.h"
#include "qm_base/result.h"
#include "qm_base/unicode.h"
#include "qm_domain/clinical_time.h"
#include "qm_vault/patient.h"

namespace qm_vault::emergency {

namespace {

constexpr std::array<std::string_view, 5> kEndedStatuses = {"stopped", "completed", "inactive",
                                                            "resolved", "entered-in-error"};

std::optional<std::string_view> claim_kind(const DecryptedNode& node) {
  return qm_base::get_str(node.payload, "claim_kind");
}

const qm_base::Json* extensions_of(const qm_base::Json& payload) {
  return qm_base::get_member(payload, "extensions");
}

template <class Pred>
std::vector<DecryptedNode> select(const std::vector<DecryptedNode>& claims, Pred pred) {
  std::vector<DecryptedNode> out;
  for (const auto& node : claims) {
    if (pred(node)) out.push_back(node);
  }
  return out;
}

bool kind_is(const DecryptedNode& node, std::string_view kind) {
  auto k = claim_kind(node);
  return k && *k == kind;
}

bool is_active_problem(const DecryptedNode& node) {
  return (kind_is(node, "condition_claim") || kind_is(node, "diagnosis_claim")) &&
         is_active_claim(node);
}

}  // namespace

VaultEmergencyRecords::VaultEmergencyRecords(const adapter::VaultCoreAdapter& adapter,
                                             LatestLabResults labs)
    : adapter_(&adapter), labs_(std::move(labs)) {
  if (!labs_) throw qm_base::ProgrammingError("VaultEmergencyRecords needs a lab lister");
}

VaultResult<std::vector<DecryptedNode>> VaultEmergencyRecords::query_nodes_union(
    const qm_vault_core::NodeQuery& query) {
  return adapter_->query_nodes_union(query);
}

VaultResult<std::vector<DecryptedNode>> VaultEmergencyRecords::query_vault_nodes(
    const qm_vault_core::NodeQuery& query) {
  return adapter_->vault()->query_nodes(query);
}

VaultResult<std::vector<EmergencyLab>> VaultEmergencyRecords::latest_lab_results() {
  return labs_();
}

VaultResult<std::vector<std::string>> VaultEmergencyRecords::names_to_scrub() {
  return patient::names_to_scrub(*adapter_);
}

qm_vault_core::Key32 VaultEmergencyRecords::vault_secret(std::string_view label) const {
  return adapter_->vault()->derive_labelled_secret(label);
}

qm_vault_core::NodeQuery active_nodes_of_type(std::string_view node_type) {
  qm_vault_core::NodeQuery query;
  query.node_type = std::string(node_type);
  query.include_inactive = false;
  return query;
}

VaultResult<EmergencyNodes> emergency_node_queries(EmergencyRecords& records) {
  EmergencyNodes nodes;
  QM_TRY_ASSIGN(nodes.claims, records.query_nodes_union(active_nodes_of_type("Claim")));
  QM_TRY_ASSIGN(nodes.persons, records.query_nodes_union(active_nodes_of_type("Person")));
  return nodes;
}

bool is_active_claim(const DecryptedNode& node) {
  if (node.status != "active") return false;
  const qm_base::Json* extensions = extensions_of(node.payload);
  if (extensions == nullptr) return true;
  auto status = qm_base::get_str(*extensions, "fhir_status");
  if (!status) return true;
  for (auto ended : kEndedStatuses) {
    if (*status == ended) return false;
  }
  return true;
}

std::optional<std::string> tidy_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string tidied = detail::tidy_prose(*text);
  if (detail::is_blank(tidied)) return std::nullopt;
  return tidied;
}

VaultResult<std::optional<std::string>> signal_blood_type(EmergencyRecords& records) {
  QM_TRY_ASSIGN(auto signals, records.query_vault_nodes(active_nodes_of_type("Signal")));
  for (const auto& node : signals) {
    auto kind = qm_base::get_str(node.payload, "signal_kind");
    if (!kind || *kind != "blood_type") continue;
    const auto* values = qm_base::get_array(node.payload, "values");
    if (values == nullptr || values->empty()) continue;
    if (auto v = qm_base::get_str(values->back(), "v")) {
      return std::optional<std::string>(std::string(*v));
    }
  }
  return std::optional<std::string>();
}

std::string emergency_display_name(const std::optional<DecryptedNode>& view) {
  if (!view) return "Individual";
  auto name = detail::person_display_name(view->payload);
  if (!name || detail::is_blank(*name)) return "Individual";
  return *name;
}

VaultResult<std::optional<std::string>> person_blood_type(const std::optional<DecryptedNode>& view,
                                                          EmergencyRecords& records) {
  if (view) {
    if (const auto* extensions = extensions_of(view->payload)) {
      auto recorded = qm_base::get_str(*extensions, "blood_type");
      if (recorded && !detail::is_blank(*recorded)) {
        return std::optional<std::string>(std::string(*recorded));
      }
    }
  }
  return signal_blood_type(records);
}

std::string claim_statement_text(const DecryptedNode& claim) {
  const qm_base::Json* statement = qm_base::get_member(claim.payload, "statement");
  std::optional<std::string_view> text;
  if (statement != nullptr) text = qm_base::get_str(*statement, "text");
  return detail::tidy_prose(text ? std::string(*text) : std::string());
}

bool is_implant_or_device_claim(const DecryptedNode& claim) {
  if (kind_is(claim, "device_claim")) return true;
  if (!kind_is(claim, "procedure_claim")) return false;
  const qm_base::Json* extensions = extensions_of(claim.payload);
  if (extensions == nullptr) return false;
  auto implant = qm_base::get_bool(*extensions, "is_implant");
  if (implant && *implant) return true;
  auto category = qm_base::get_str(*extensions, "category");
  return category && qm_base::ascii_lower(*category) == "implant";
}

std::vector<const DecryptedNode*> allergy_claims(std::span<const DecryptedNode> claims) {
  std::vector<const DecryptedNode*> out;
  for (const DecryptedNode& claim : claims) {
    if (kind_is(claim, "allergy_claim")) out.push_back(&claim);
  }
  return out;
}

std::vector<std::string> implant_device_texts(std::span<const DecryptedNode> claims) {
  std::vector<std::string> texts;
  for (const DecryptedNode& claim : claims) {
    if (is_implant_or_device_claim(claim)) texts.push_back(claim_statement_text(claim));
  }
  return texts;
}

std::vector<std::string> active_problem_texts(std::span<const DecryptedNode> claims) {
  std::vector<std::string> texts;
  for (const DecryptedNode& claim : claims) {
    if (is_active_problem(claim)) texts.push_back(claim_statement_text(claim));
  }
  return texts;
}

void clinically_dated_nodes(std::vector<const DecryptedNode*>& nodes) {
  std::erase_if(nodes, [](const DecryptedNode* node) {
    return !qm_domain::clinical_time::clinical_time(node->node_type, node->payload);
  });
}

std::vector<DecryptedNode> medication_claims(const std::vector<DecryptedNode>& claims) {
  return select(claims,
                [](const auto& n) { return kind_is(n, "medication_claim") && is_active_claim(n); });
}

std::vector<DecryptedNode> condition_claims(const std::vector<DecryptedNode>& claims) {
  return select(claims, is_active_problem);
}

std::vector<DecryptedNode> vital_claims(const std::vector<DecryptedNode>& claims) {
  return select(claims,
                [](const auto& n) { return kind_is(n, "vital_claim") && is_active_claim(n); });
}

std::vector<DecryptedNode> implant_device_claims(const std::vector<DecryptedNode>& claims) {
  return select(claims, is_implant_or_device_claim);
}

}  // namespace qm_vault::emergency
