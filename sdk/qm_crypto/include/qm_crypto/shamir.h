// Secret sharing of the vault master key (VMK), two schemes that never mix.
//
// The constrained scheme (GF(2^8) with polynomial 0x11B, constant time): one
// line per byte through (0, VMK) and (3, Shard 3), Shard 3 being derived from
// the recovery phrase. Shards 1 and 2 are computed so that any two of shards
// 1..3, or a device share at index 4..255 with any other share, give the VMK.
//
// The general scheme (GF(2^8) with polynomial 0x11D): threshold-of-count
// Shamir sharing of any secret; each share's data is its x byte followed by
// one evaluation per secret byte.
//
// Pure functions; any thread. Share data is secret and lives in SecretBytes.
#pragma once

#include <qm_base/env.h>
#include <qm_base/result.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

struct ShamirShard {
  std::uint8_t index = 0;  // x in the constrained scheme; 1-based position in the general one
  SecretBytes data;        // constrained: share bytes; general: x then the evaluations

  ShamirShard clone() const { return ShamirShard{index, data.clone()}; }
};

enum class ShamirErrorKind : std::uint8_t {
  InvalidThreshold,
  InvalidInput,
  InvalidShard,
  InsufficientShards,
  RecoveryFailed
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::ShamirErrorKind> {
  using K = qm_crypto::ShamirErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidThreshold, "invalid_threshold", "Invalid threshold"},
      {K::InvalidInput, "invalid_input", "Invalid input"},
      {K::InvalidShard, "invalid_shard", "Invalid shard"},
      {K::InsufficientShards, "insufficient_shards", "Insufficient shards: {}"},
      {K::RecoveryFailed, "recovery_failed", "Recovery failed"},
  };
};

namespace qm_crypto {

// The detail is the specific reason (diagnostics only), except for
// InsufficientShards, whose detail "have 1, need 2" is shown.
struct ShamirError : qm_base::Error<ShamirErrorKind> {
  using Error::Error;

  static ShamirError insufficient_shards(std::size_t have, std::size_t need);
};

template <class T>
using ShamirResult = qm_base::Result<T, ShamirError>;

namespace shamir {

// General scheme: `count` shares of which any `threshold` give the secret.
// Errors, in this order: threshold < 2, count < threshold (InvalidThreshold),
// empty secret (InvalidInput). The coefficients come from the environment's
// random source; a failing source is a ProgrammingError and no share is made.
ShamirResult<std::vector<ShamirShard>> split(ByteView secret, std::uint8_t threshold,
                                             std::uint8_t count,
                                             const qm_base::Env& env = qm_base::Env::system());

// General scheme: the secret from at least `threshold` shares. Shares with an
// x already seen are dropped before interpolation. Errors: fewer shares than
// the threshold (InsufficientShards), data shorter than 2 bytes (InvalidShard
// "malformed share data"), lengths that differ or too few distinct x values
// (RecoveryFailed).
[[nodiscard]] ShamirResult<SecretBytes> combine(const std::vector<ShamirShard>& shares,
                                                std::uint8_t threshold);

// Constrained scheme: Shard 1 (index 1) and Shard 2 (index 2) for the VMK and
// Shard 3. Errors: an empty input or lengths that differ (InvalidInput).
ShamirResult<std::pair<ShamirShard, ShamirShard>> split_vmk_constrained_2of3(ByteView vmk,
                                                                             ByteView shard3);

// Constrained scheme: the VMK from two shares of distinct non-zero indices
// and equal, non-empty lengths.
[[nodiscard]] ShamirResult<SecretBytes> combine_constrained(const ShamirShard& a,
                                                            const ShamirShard& b);

// As combine_constrained, but both indices must be 1, 2 or 3.
[[nodiscard]] ShamirResult<SecretBytes> combine_constrained_2of3(const ShamirShard& a,
                                                                 const ShamirShard& b);

// Constrained scheme: the device share at target_index (4..255) on the line
// through the VMK and Shard 1.
ShamirResult<ShamirShard> derive_constrained_shard_at(ByteView vmk, ByteView shard1,
                                                      std::uint8_t target_index);

}  // namespace shamir

namespace gf256 {
// Multiplication in GF(2^8) modulo 0x11B without tables or secret-dependent
// branches (exposed for tests of the field).
std::uint8_t mul_11b(std::uint8_t a, std::uint8_t b) noexcept;
// a^254, the inverse of a non-zero a (0 for 0).
std::uint8_t inv_11b(std::uint8_t a) noexcept;
}  // namespace gf256

}  // namespace qm_crypto
