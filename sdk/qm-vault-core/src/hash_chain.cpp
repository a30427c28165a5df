// The link function of the local head hash chain.
#include "qm_vault_core/hash_chain.h"

#include "qm_base/digest.h"

namespace qm_vault_core {

std::string compute_head_hash(std::string_view previous_head, std::string_view node_id,
                              std::string_view payload_hash) {
  std::string input;
  input.reserve(previous_head.size() + node_id.size() + payload_hash.size());
  input += previous_head;
  input += node_id;
  input += payload_hash;
  return qm_base::sha256_hex(input);
}

}  // namespace qm_vault_core
