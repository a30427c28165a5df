// Merkle roots over leaf texts and the leaf hash of one resource.
//
// Leaves are texts (as a rule hash texts) and are hashed as text, never
// decoded from hex. H(x) is the SHA-256 hex of x. No leaves give H(""); one
// leaf is the root itself; otherwise each level pairs neighbours into
// H(left + right), the last node of an odd level paired with itself.
//
// Because of that pairing, [a, b, c] and [a, b, c, c] share a root: a root on
// its own does not tell how many leaves it covers. `verify_merkle_root` checks
// the leaf count with the root.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm_audit_ledger {

std::string compute_merkle_root(std::span<const std::string> leaves);

// SHA-256 hex of the resource's bytes.
std::string compute_resource_leaf_hash(std::span<const std::uint8_t> bytes);

// True when `leaves` number exactly `leaf_count` and their root is
// `expected_root`.
bool verify_merkle_root(std::span<const std::string> leaves, std::string_view expected_root,
                        std::uint64_t leaf_count);

}  // namespace qm_audit_ledger
