// The local head hash: one running digest over the vault's node rows.
//
// Each node written folds its id and the content hash of its sealed payload
// into the previous head; rebuilds fold every row in (created_at, node_id)
// order from the initial head. Two vaults whose chains were built over the
// same rows in the same order have the same head. Edges, envelopes and status
// changes never enter the chain.
#pragma once

#include <string>
#include <string_view>

namespace qm_vault_core {

// The head of an empty chain: 64 "0" characters.
inline constexpr std::string_view kInitialHeadHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Returns the lowercase hex SHA-256 of the bytes of `previous_head`, then
// `node_id`, then `payload_hash`, with no separator. The previous head is
// folded as text whatever it holds. Never fails.
[[nodiscard]] std::string compute_head_hash(std::string_view previous_head,
                                            std::string_view node_id,
                                            std::string_view payload_hash);

}  // namespace qm_vault_core
