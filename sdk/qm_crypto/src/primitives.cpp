// Library start-up, the random source, HMAC and the wiping helpers that every
// other source of the cryptography core builds on.
#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include <sodium.h>

#include <qm_base/result.h>

#include "internal.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

void wipe(std::span<std::uint8_t> bytes) noexcept {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::vector<std::uint8_t>& bytes) noexcept {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::string& text) noexcept {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
}

bool ct_equal(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
  }
  // Fold to a single bit without a data-dependent branch.
  return ((static_cast<unsigned>(diff) - 1U) >> 8U) & 1U;
}

namespace detail {

void ensure_sodium() {
  static const bool started = [] { return sodium_init() >= 0; }();
  if (!started) throw qm_base::ProgrammingError("libsodium could not be initialised");
}

void os_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw qm_base::ProgrammingError("the operating system's random source failed");
    }
    filled += static_cast<std::size_t>(got);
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
