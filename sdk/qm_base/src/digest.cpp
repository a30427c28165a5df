// SHA-256 over libsodium, whose implementation has no failure path.
#include "qm_base/digest.h"

#include <sodium.h>

#include "qm_base/encoding.h"

namespace qm_base {

static_assert(crypto_hash_sha256_BYTES == kSha256Bytes);

Sha256Digest sha256(std::span<const std::uint8_t> data) noexcept {
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

Sha256Digest sha256(std::string_view text) noexcept {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha256_hex(std::span<const std::uint8_t> data) { return hex_encode(sha256(data)); }

std::string sha256_hex(std::string_view text) { return hex_encode(sha256(text)); }

}  // namespace qm_base
