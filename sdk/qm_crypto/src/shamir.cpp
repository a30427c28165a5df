// The two secret-sharing schemes: the general threshold scheme over GF(2^8)
// modulo 0x11D (log/antilog tables with generator 2) and the constrained
// two-of-n line over GF(2^8) modulo 0x11B in constant time.
#include "qm_crypto/shamir.h"

#include <fmt/format.h>

#include <array>

#include "internal.h"

namespace qm_crypto {

ShamirError ShamirError::insufficient_shards(std::size_t have, std::size_t need) {
  return ShamirError(Kind::InsufficientShards, fmt::format("have {}, need {}", have, need));
}

namespace gf256 {

std::uint8_t mul_11b(std::uint8_t a, std::uint8_t b) noexcept {
  unsigned acc = 0;
  unsigned multiplicand = a;
  for (int bit = 0; bit < 8; ++bit) {
    const unsigned take = 0U - ((static_cast<unsigned>(b) >> bit) & 1U);
    acc ^= multiplicand & take;
    const unsigned carry = 0U - ((multiplicand >> 7) & 1U);
    multiplicand = ((multiplicand << 1) ^ (0x1BU & carry)) & 0xFFU;
  }
  return static_cast<std::uint8_t>(acc);
}

std::uint8_t inv_11b(std::uint8_t a) noexcept {
  // a^254 = a^(2+4+8+16+32+64+128): square and multiply over the fixed exponent.
  std::uint8_t result = 1;
  std::uint8_t power = a;
  for (int bit = 1; bit < 8; ++bit) {
    power = mul_11b(power, power);
    result = mul_11b(result, power);
  }
  return result;
}

}  // namespace gf256

namespace {

using Kind = ShamirError::Kind;

ShamirError error(Kind kind, std::string detail) { return ShamirError(kind, std::move(detail)); }

// --- General scheme: GF(2^8) modulo 0x11D -------------------------------------

struct Tables11D {
  std::array<std::uint8_t, 512> exp{};
  std::array<std::uint8_t, 256> log{};
  Tables11D() {
    unsigned x = 1;
    for (unsigned i = 0; i < 255; ++i) {
      exp[i] = static_cast<std::uint8_t>(x);
      log[x] = static_cast<std::uint8_t>(i);
      x <<= 1;
      if (x & 0x100U) x ^= 0x11DU;
    }
    for (unsigned i = 255; i < exp.size(); ++i) exp[i] = exp[i - 255];
  }
};

const Tables11D& tables() {
  static const Tables11D t;
  return t;
}

std::uint8_t mul_11d(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  const auto& t = tables();
  return t.exp[static_cast<unsigned>(t.log[a]) + t.log[b]];
}

// REQUIRES: b != 0.
std::uint8_t div_11d(std::uint8_t a, std::uint8_t b) {
  if (a == 0) return 0;
  const auto& t = tables();
  return t.exp[static_cast<unsigned>(t.log[a]) + 255U - t.log[b]];
}

// --- Constrained scheme helpers -----------------------------------------------

ShamirResult<void> check_pair_lengths(const ShamirShard& a, const ShamirShard& b) {
  if (a.index == b.index)
    return qm_base::make_unexpected(error(Kind::InvalidShard, "shards must have distinct indices"));
  if (a.data.size() != b.data.size()) {
    return qm_base::make_unexpected(error(Kind::InvalidInput, "shard data lengths differ"));
  }
  if (a.data.empty())
    return qm_base::make_unexpected(error(Kind::InvalidInput, "shard data is empty"));
  return {};
}

// Lagrange interpolation at 0 through (a, yA) and (b, yB): the indices are
// public, the bytes are processed without secret-dependent branches.
SecretBytes interpolate_line(const ShamirShard& a, const ShamirShard& b) {
  const std::uint8_t d = gf256::inv_11b(static_cast<std::uint8_t>(a.index ^ b.index));
  const std::uint8_t lambda_a = gf256::mul_11b(b.index, d);
  const std::uint8_t lambda_b = gf256::mul_11b(a.index, d);
  SecretBytes vmk(a.data.size());
  for (std::size_t i = 0; i < vmk.size(); ++i) {
    vmk.data()[i] = static_cast<std::uint8_t>(gf256::mul_11b(a.data.data()[i], lambda_a) ^
                                              gf256::mul_11b(b.data.data()[i], lambda_b));
  }
  return vmk;
}

}  // namespace

namespace shamir {

ShamirResult<std::vector<ShamirShard>> split(ByteView secret, std::uint8_t threshold,
                                             std::uint8_t count, const qm_base::Env& env) {
  if (threshold < 2)
    return qm_base::make_unexpected(error(Kind::InvalidThreshold, "threshold must be >= 2"));
  if (count < threshold)
    return qm_base::make_unexpected(error(Kind::InvalidThreshold, "threshold must be <= count"));
  if (secret.empty())
    return qm_base::make_unexpected(error(Kind::InvalidInput, "secret must not be empty"));

  // One polynomial per secret byte: the byte, then threshold - 1 coefficients
  // drawn uniformly from all 256 values (a zero coefficient included, so a
  // share says nothing about the byte it hides).
  const std::size_t degree = threshold - 1U;
  SecretBytes coefficients(secret.size() * threshold);
  detail::os_random(env, coefficients.span());
  for (std::size_t byte = 0; byte < secret.size(); ++byte)
    coefficients.data()[byte * threshold] = secret[byte];

  std::vector<ShamirShard> shares;
  shares.reserve(count);
  for (unsigned x = 1; x <= count; ++x) {
    SecretBytes data(secret.size() + 1);
    data.data()[0] = static_cast<std::uint8_t>(x);
    for (std::size_t byte = 0; byte < secret.size(); ++byte) {
      const std::uint8_t* poly = coefficients.data() + byte * threshold;
      // Horner's rule from the highest coefficient down.
      std::uint8_t y = poly[degree];
      for (std::size_t k = degree; k-- > 0;)
        y = static_cast<std::uint8_t>(mul_11d(y, static_cast<std::uint8_t>(x)) ^ poly[k]);
      data.data()[byte + 1] = y;
    }
    shares.push_back(ShamirShard{static_cast<std::uint8_t>(x), std::move(data)});
  }
  return shares;
}

ShamirResult<SecretBytes> combine(const std::vector<ShamirShard>& shares, std::uint8_t threshold) {
  if (shares.size() < threshold) {
    return qm_base::make_unexpected(ShamirError::insufficient_shards(shares.size(), threshold));
  }
  for (const ShamirShard& share : shares) {
    if (share.data.size() < 2)
      return qm_base::make_unexpected(error(Kind::InvalidShard, "malformed share data"));
  }
  // A threshold of 0 lets an empty list through the count check; there is
  // nothing to recover from it.
  if (shares.empty()) {
    return qm_base::make_unexpected(
        error(Kind::RecoveryFailed, "Not enough shares to recover original secret"));
  }
  const std::size_t length = shares.front().data.size() - 1;
  for (const ShamirShard& share : shares) {
    if (share.data.size() - 1 != length) {
      return qm_base::make_unexpected(
          error(Kind::RecoveryFailed, "All shares must have the same length"));
    }
  }
  // A repeated x would make a Lagrange denominator zero: keep the first share of each x.
  std::array<bool, 256> seen{};
  std::vector<const ShamirShard*> distinct;
  for (const ShamirShard& share : shares) {
    const std::uint8_t x = share.data.data()[0];
    if (!seen[x]) {
      seen[x] = true;
      distinct.push_back(&share);
    }
  }
  if (distinct.size() < threshold) {
    return qm_base::make_unexpected(
        error(Kind::RecoveryFailed, "Not enough shares to recover original secret"));
  }

  SecretBytes secret(length);
  for (std::size_t j = 0; j < distinct.size(); ++j) {
    const std::uint8_t xj = distinct[j]->data.data()[0];
    // Basis value at 0: product over m != j of x_m / (x_j - x_m).
    std::uint8_t basis = 1;
    for (std::size_t m = 0; m < distinct.size(); ++m) {
      if (m == j) continue;
      const std::uint8_t xm = distinct[m]->data.data()[0];
      basis = mul_11d(basis, div_11d(xm, static_cast<std::uint8_t>(xj ^ xm)));
    }
    for (std::size_t byte = 0; byte < length; ++byte) {
      secret.data()[byte] ^= mul_11d(distinct[j]->data.data()[byte + 1], basis);
    }
  }
  return secret;
}

ShamirResult<std::pair<ShamirShard, ShamirShard>> split_vmk_constrained_2of3(ByteView vmk,
                                                                             ByteView shard3) {
  if (vmk.empty() || shard3.empty()) {
    return qm_base::make_unexpected(
        error(Kind::InvalidInput, "VMK and Shard 3 must both be non-empty"));
  }
  if (vmk.size() != shard3.size()) {
    return qm_base::make_unexpected(
        error(Kind::InvalidInput, "VMK and Shard 3 must have the same length"));
  }
  constexpr std::uint8_t kInverseOfThree = 0xF6;
  SecretBytes shard1(vmk.size());
  SecretBytes shard2(vmk.size());
  for (std::size_t i = 0; i < vmk.size(); ++i) {
    const std::uint8_t slope =
        gf256::mul_11b(static_cast<std::uint8_t>(vmk[i] ^ shard3[i]), kInverseOfThree);
    shard1.data()[i] = static_cast<std::uint8_t>(vmk[i] ^ slope);
    shard2.data()[i] = static_cast<std::uint8_t>(vmk[i] ^ gf256::mul_11b(2, slope));
  }
  return std::make_pair(ShamirShard{1, std::move(shard1)}, ShamirShard{2, std::move(shard2)});
}

ShamirResult<SecretBytes> combine_constrained(const ShamirShard& a, const ShamirShard& b) {
  if (a.index == 0 || b.index == 0) {
    return qm_base::make_unexpected(
        error(Kind::InvalidShard, "shard index 0 is reserved for the VMK"));
  }
  QM_TRY(check_pair_lengths(a, b));
  return interpolate_line(a, b);
}

ShamirResult<SecretBytes> combine_constrained_2of3(const ShamirShard& a, const ShamirShard& b) {
  auto in_range = [](std::uint8_t index) { return index >= 1 && index <= 3; };
  if (!in_range(a.index) || !in_range(b.index)) {
    return qm_base::make_unexpected(error(Kind::InvalidShard, "shard index must be in {1, 2, 3}"));
  }
  QM_TRY(check_pair_lengths(a, b));
  return interpolate_line(a, b);
}

ShamirResult<ShamirShard> derive_constrained_shard_at(ByteView vmk, ByteView shard1,
                                                      std::uint8_t target_index) {
  if (target_index <= 3) {
    return qm_base::make_unexpected(
        error(Kind::InvalidShard, "target_index must be >= 4 (indices 0..3 are reserved)"));
  }
  if (vmk.empty() || shard1.empty()) {
    return qm_base::make_unexpected(
        error(Kind::InvalidInput, "VMK and Shard 1 must both be non-empty"));
  }
  if (vmk.size() != shard1.size()) {
    return qm_base::make_unexpected(
        error(Kind::InvalidInput, "VMK and Shard 1 must have the same length"));
  }
  SecretBytes share(vmk.size());
  for (std::size_t i = 0; i < vmk.size(); ++i) {
    const std::uint8_t slope = static_cast<std::uint8_t>(vmk[i] ^ shard1[i]);
    share.data()[i] = static_cast<std::uint8_t>(vmk[i] ^ gf256::mul_11b(slope, target_index));
  }
  return ShamirShard{target_index, std::move(share)};
}

}  // namespace shamir
}  // namespace qm_crypto
