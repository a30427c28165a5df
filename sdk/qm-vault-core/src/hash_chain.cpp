// The link function of the local head hash chain.
#include "qm_vault_core/hash_chain.h"

#include <sodium.h>

#include "crypto_internal.h"

namespace qm_vault_core {

std::string compute_head_hash(std::string_view previous_head, std::string_view node_id,
                              std::string_view payload_hash) {
  detail::ensure_sodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const std::string_view part : {previous_head, node_id, payload_hash}) {
    const auto bytes = detail::text_bytes(part);
    crypto_hash_sha256_update(&state, bytes.data(), bytes.size());
  }
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return detail::hex_lower(digest);
}

}  // namespace qm_vault_core
