// SHA-256, HMAC-SHA256 and HKDF-SHA256 over libsodium, whose implementations
// of these have no failure path.
#include "qm_base/digest.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "qm_base/encoding.h"
#include "qm_base/result.h"

namespace qm_base {

static_assert(crypto_hash_sha256_BYTES == kSha256Bytes);

Sha256Digest sha256(std::span<const std::uint8_t> data) noexcept {
  // An empty span may carry a null pointer; libsodium wants a valid one.
  static const std::uint8_t kEmpty = 0;
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), data.empty() ? &kEmpty : data.data(), data.size());
  return digest;
}

Sha256Digest sha256(std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (auto part : parts) {
    if (!part.empty()) crypto_hash_sha256_update(&state, part.data(), part.size());
  }
  Sha256Digest digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

Sha256Digest sha256(std::string_view text) noexcept {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha256_hex(std::span<const std::uint8_t> data) { return hex_encode(sha256(data)); }

std::string sha256_hex(std::string_view text) { return hex_encode(sha256(text)); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key,
                         std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  static const std::uint8_t kNoKey = 0;
  crypto_auth_hmacsha256_state state;
  // libsodium hashes keys longer than the block first, as RFC 2104 asks.
  crypto_auth_hmacsha256_init(&state, key.empty() ? &kNoKey : key.data(), key.size());
  for (auto part : parts) {
    if (!part.empty()) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  }
  Sha256Digest out{};
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  if (out.size() > 255 * kSha256Bytes) throw ProgrammingError("HKDF output too long");
  const std::array<std::uint8_t, kSha256Bytes> zero_salt{};
  Sha256Digest prk =
      hmac_sha256(salt.empty() ? std::span<const std::uint8_t>(zero_salt) : salt, {ikm});
  Sha256Digest block{};
  std::size_t block_len = 0;
  std::size_t written = 0;
  for (std::uint8_t counter = 1; written < out.size(); ++counter) {
    block = hmac_sha256(prk, {std::span<const std::uint8_t>(block.data(), block_len), info,
                              std::span<const std::uint8_t>(&counter, 1)});
    block_len = kSha256Bytes;
    const std::size_t take = std::min(kSha256Bytes, out.size() - written);
    std::memcpy(out.data() + written, block.data(), take);
    written += take;
  }
  sodium_memzero(prk.data(), prk.size());
  sodium_memzero(block.data(), block.size());
}

void ensure_sodium() {
  static const bool started = sodium_init() >= 0;
  if (!started) throw ProgrammingError("libsodium could not be initialised");
}

}  // namespace qm_base
