// Argon2id (RFC 9106, version 0x13; libargon2): the one implementation of the
// key stretching behind every passphrase-derived key of the core. Both crypto
// backend interfaces call it and only translate the error into their own
// cases. No secret value and no associated data are used.
//
// Thread safety: a pure function; callable from any thread at once (each call
// allocates its own memory cost).
#pragma once

#include <cstdint>
#include <span>

#include "qm_base/error.h"
#include "qm_base/result.h"
#include "qm_base/secret.h"

namespace qm_base {

// The cost of one derivation. A key derived at one cost is reproducible only
// at exactly that cost.
struct Argon2idCost {
  std::uint32_t memory_kib = 0;  // memory cost in KiB (at least 8 per lane)
  std::uint32_t passes = 0;      // time cost
  std::uint32_t lanes = 0;       // parallelism
  std::uint32_t output_len = 0;  // bytes of output (at least 4)
};

// The cost every stored format of the core uses: 64 MiB, 3 passes, 1 lane,
// 32 bytes. Never changes: keys already derived depend on it.
inline constexpr Argon2idCost kArgon2idStoredCost{65536, 3, 1, 32};

enum class Argon2ErrorKind : std::uint8_t {
  SaltTooShort,     // under 8 bytes
  SaltTooLong,      // beyond 2^32 - 1 bytes
  PasswordTooLong,  // beyond 2^32 - 1 bytes
  Refused,          // any other refusal (cost, memory); the detail is libargon2's text
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::Argon2ErrorKind> {
  using K = qm_base::Argon2ErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::SaltTooShort, "salt_too_short", "Argon2id salt is too short"},
      {K::SaltTooLong, "salt_too_long", "Argon2id salt is too long"},
      {K::PasswordTooLong, "password_too_long", "Argon2id password is too long"},
      {K::Refused, "refused", "Argon2id refused: {}"},
  };
};

namespace qm_base {

// Every Argon2 error keeps libargon2's own description of the fault in its
// detail (displayed for Refused only).
struct Argon2Error : Error<Argon2ErrorKind> {
  using Error::Error;
};

// Returns the `cost.output_len`-byte Argon2id key of `password` and `salt`,
// or the refusal.
[[nodiscard]] Result<SecretBytes, Argon2Error> argon2id(std::span<const std::uint8_t> password,
                                                        std::span<const std::uint8_t> salt,
                                                        const Argon2idCost& cost);

}  // namespace qm_base
