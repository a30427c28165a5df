// The health wiki and intake claim listings over a store query.
#include "qm_vault/clinical_listings.h"

#include <utility>

#include "qm_vault/clinical_records.h"

namespace qm_vault::clinical {

namespace {

qm_vault_core::NodeQuery active_query(std::string node_type) {
  qm_vault_core::NodeQuery query;
  query.node_type = std::move(node_type);
  query.limit = kListingLimit;
  return query;
}

}  // namespace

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
    if (intake_field(node)) kept.push_back(std::move(node));
  }
  return kept;
}

}  // namespace qm_vault::clinical
