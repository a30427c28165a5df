// Library start-up, the random source and HMAC, which every other source of
// the cryptography core builds on.
#include <sodium.h>

#include <qm_base/random.h>
#include <qm_base/result.h>

#include "internal.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

namespace detail {

void ensure_sodium() {
  static const bool started = [] { return sodium_init() >= 0; }();
  if (!started) throw qm_base::ProgrammingError("libsodium could not be initialised");
}

void os_random(std::span<std::uint8_t> out) {
  if (!qm_base::random_bytes(out)) {
    throw qm_base::ProgrammingError("the operating system's random source failed");
  }
}

std::array<std::uint8_t, 32> hmac_sha256(ByteView key, std::initializer_list<ByteView> message) {
  static const std::uint8_t kNoKey = 0;
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.empty() ? &kNoKey : key.data(), key.size());
  for (ByteView part : message) {
    if (!part.empty()) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  }
  std::array<std::uint8_t, 32> out{};
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

}  // namespace detail
}  // namespace qm_crypto
