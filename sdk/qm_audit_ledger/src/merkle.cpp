// Merkle roots, one level at a time.

#include "qm_audit_ledger/merkle.h"

#include <qm_base/digest.h>
#include <qm_crypto/crypto.h>

#include <vector>

namespace qm_audit_ledger {
namespace {

std::string parent(std::string_view left, std::string_view right) {
  return qm_base::hex_encode(qm_base::sha256({qm_base::as_bytes(left), qm_base::as_bytes(right)}));
}

// The level above `level`: neighbours paired, an odd last node with itself.
std::vector<std::string> next_level(std::span<const std::string> level) {
  std::vector<std::string> out;
  out.reserve((level.size() + 1) / 2);
  for (std::size_t i = 0; i < level.size(); i += 2) {
    const std::string& left = level[i];
    out.push_back(parent(left, i + 1 < level.size() ? level[i + 1] : left));
  }
  return out;
}

}  // namespace

std::string compute_merkle_root(std::span<const std::string> leaves) {
  if (leaves.empty()) return qm_crypto::hash_sha256(std::string_view());
  if (leaves.size() == 1) return leaves.front();
  std::vector<std::string> level = next_level(leaves);
  while (level.size() > 1) level = next_level(level);
  return std::move(level.front());
}

std::string compute_resource_leaf_hash(std::span<const std::uint8_t> bytes) {
  return qm_crypto::hash_sha256(bytes);
}

bool verify_merkle_root(std::span<const std::string> leaves, std::string_view expected_root,
                        std::uint64_t leaf_count) {
  return leaves.size() == leaf_count && compute_merkle_root(leaves) == expected_root;
}

}  // namespace qm_audit_ledger
