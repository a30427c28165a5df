// Private helpers shared by the sources of the cryptography core: library
// start-up, the random source for the operations that cannot fail, HMAC,
// big-endian lengths and the time text of identity records. The Ed25519
// building blocks are in ed25519.h, included here for every source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ed25519.h"
#include "qm_base/digest.h"
#include "qm_base/env.h"
#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto::detail {

using qm_base::ensure_sodium;

// Writes `value` as 4 big-endian bytes at `out`.
inline void put_be32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}
using qm_base::hmac_sha256;

// Fills the buffer from the environment's random source, for the operations
// that cannot fail: a failing source is a ProgrammingError (thrown), never a
// weaker fallback.
void os_random(const qm_base::Env& env, std::span<std::uint8_t> out);

// --- Texts -------------------------------------------------------------------

// The environment's current UTC time as RFC 3339 with a "+00:00" offset and a
// fraction of 3, 6 or 9 digits only when the nanoseconds are not zero.
std::string now_time_text(const qm_base::Env& env);

}  // namespace qm_crypto::detail
