// The two node listings the clinical adapter selects with the clinical
// record rules: the health wiki nodes and the intake answer claims.
//
// A failed store query is returned as the store's error: it is never read as
// "no wiki" or "no intake answer", which would let a caller rewrite or drop
// records it merely failed to read.
//
// Thread safety: as the query function given.
#pragma once

#include <functional>
#include <vector>

#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::clinical {

// A node query of the store (VaultCore::query_nodes, or the adapter's).
using NodeQueryFn =
    std::function<qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>>(
        const qm_vault_core::NodeQuery&)>;

// The nodes each listing reads at most.
inline constexpr std::uint64_t kListingLimit = 20'000;

// The active "DerivedArtifact" nodes of source kind "health-wiki", in the
// store's order, for which is_wiki_node holds; the store's error otherwise.
[[nodiscard]] qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> list_wiki_nodes(
    const NodeQueryFn& query);

// The active "Claim" nodes, in the store's order, that carry an intake answer
// (intake_field gives a field); the store's error otherwise.
[[nodiscard]] qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>>
list_intake_claims(const NodeQueryFn& query);

}  // namespace qm_vault::clinical
