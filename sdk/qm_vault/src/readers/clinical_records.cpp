// Health wiki, intake answer and retraction rules over decrypted nodes.
#include "qm_vault/clinical_records.h"

#include <cmath>

#include "qm_base/json_record.h"

namespace qm_vault {

namespace {

constexpr std::uint64_t kListingLimit = 20'000;

qm_vault_core::NodeQuery active_query(std::string node_type) {
  qm_vault_core::NodeQuery query;
  query.node_type = std::move(node_type);
  query.limit = kListingLimit;
  return query;
}

}  // namespace

std::optional<HealthWiki> HealthWiki::from_decrypted(const qm_vault_core::DecryptedNode& node) {
  const qm_base::Json* extensions = qm_base::get_member(node.payload, "extensions");
  if (extensions == nullptr) return std::nullopt;
  const qm_base::Json* wiki = qm_base::get_member(*extensions, "wiki");
  if (wiki == nullptr) return std::nullopt;
  auto read = qm_base::read_json_value<HealthWiki>(*wiki);
  if (!read) return std::nullopt;
  return std::move(*read);
}

qm_base::Json write_health_wiki_json(const HealthWiki& wiki) {
  qm_base::Json out = qm_base::Json::object();
  out["id"] = wiki.id;
  out["domain"] = wiki.domain;
  out["title"] = wiki.title;
  out["body"] = wiki.body;
  out["evidence_refs"] = wiki.evidence_refs;
  out["producer"] = wiki.producer;
  out["confidence"] = std::isfinite(wiki.confidence) ? qm_base::Json(wiki.confidence) : nullptr;
  out["generated_at_ms"] = wiki.generated_at_ms;
  return out;
}

namespace clinical {

std::optional<std::string> intake_field(const qm_vault_core::DecryptedNode& node) {
  if (node.source_kind != "onboarding-intake") return std::nullopt;
  const qm_base::Json* extensions = qm_base::get_member(node.payload, "extensions");
  if (extensions == nullptr) return std::nullopt;
  auto field = qm_base::get_str(*extensions, "intake_field");
  if (field && (*field == "activity_level" || *field == "health_priorities")) {
    return std::string(*field);
  }
  return std::nullopt;
}

}  // namespace clinical

bool is_wiki_node(const qm_vault_core::DecryptedNode& node) {
  if (!node.payload.is_object()) return false;
  const qm_base::Json* extensions = qm_base::get_member(node.payload, "extensions");
  return extensions != nullptr && extensions->is_object() && extensions->contains("wiki");
}

bool retracts_earlier_version(std::string_view reason) {
  return reason.starts_with("primora_reconcile_") || reason == "person_status_correction";
}

qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> list_wiki_nodes(
    const NodeQueryFn& run) {
  qm_vault_core::NodeQuery query = active_query("DerivedArtifact");
  query.source_kind = "health-wiki";
  QM_TRY_ASSIGN(auto nodes, run(query));
  std::vector<qm_vault_core::DecryptedNode> kept;
  for (auto& node : nodes) {
    if (is_wiki_node(node)) kept.push_back(std::move(node));
  }
  return kept;
}

qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> list_intake_claims(
    const NodeQueryFn& run) {
  QM_TRY_ASSIGN(auto nodes, run(active_query("Claim")));
  std::vector<qm_vault_core::DecryptedNode> kept;
  for (auto& node : nodes) {
    if (clinical::intake_field(node)) kept.push_back(std::move(node));
  }
  return kept;
}

}  // namespace qm_vault
