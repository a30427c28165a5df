// Secret sharing: the 0x11B field, the constrained line and its device
// shares, the general threshold scheme, and the VMK-proof key.
#include "qm_crypto/shamir.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vmk_proof.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

Bytes bytes_of(const SecretBytes& s) { return Bytes(s.span().begin(), s.span().end()); }
ShamirShard shard(std::uint8_t index, const Bytes& data) {
  return ShamirShard{index, SecretBytes(data)};
}

TEST(Gf256, Fips197ProductAndInverses) {
  EXPECT_EQ(gf256::mul_11b(0x57, 0x83), 0xc1);
  EXPECT_EQ(gf256::mul_11b(0x57, 0x13), 0xfe);
  EXPECT_EQ(gf256::inv_11b(3), 0xF6);
  EXPECT_EQ(gf256::inv_11b(0), 0);
  for (unsigned a = 1; a < 256; ++a) {
    EXPECT_EQ(
        gf256::mul_11b(static_cast<std::uint8_t>(a), gf256::inv_11b(static_cast<std::uint8_t>(a))),
        1)
        << a;
  }
}

TEST(ConstrainedShares, WorkedExampleOfZeroVmk) {
  const Bytes vmk(32, 0x00);
  auto pair = shamir::split_vmk_constrained_2of3(vmk, Bytes(32, 0x03));
  ASSERT_OK(pair);
  EXPECT_EQ(pair->first.index, 1);
  EXPECT_EQ(pair->second.index, 2);
  EXPECT_EQ(bytes_of(pair->first.data), Bytes(32, 0x01));
  EXPECT_EQ(bytes_of(pair->second.data), Bytes(32, 0x02));

  const ShamirShard s1 = shard(1, Bytes(32, 1)), s2 = shard(2, Bytes(32, 2)),
                    s3 = shard(3, Bytes(32, 3));
  using Pair = std::pair<const ShamirShard*, const ShamirShard*>;
  for (auto [a, b] : {Pair{&s1, &s2}, Pair{&s1, &s3}, Pair{&s2, &s3}, Pair{&s3, &s1}}) {
    auto combined = shamir::combine_constrained_2of3(*a, *b);
    ASSERT_OK(combined);
    EXPECT_EQ(bytes_of(*combined), vmk);
  }
  auto device = shamir::derive_constrained_shard_at(vmk, Bytes(32, 1), 4);
  ASSERT_OK(device);
  EXPECT_EQ(device->index, 4);
  EXPECT_EQ(bytes_of(device->data), Bytes(32, 0x04));
  EXPECT_TRUE(shamir::derive_constrained_shard_at(vmk, Bytes(32, 1), 255).has_value());
}

TEST(ConstrainedShares, RandomVmkAnyTwoSharesRecoverIt) {
  const Bytes vmk = generate_nonce(32);
  const Bytes shard3 = generate_nonce(32);
  auto pair = shamir::split_vmk_constrained_2of3(vmk, shard3);
  ASSERT_OK(pair);
  auto device = shamir::derive_constrained_shard_at(vmk, bytes_of(pair->first.data), 200);
  auto device2 = shamir::derive_constrained_shard_at(vmk, bytes_of(pair->first.data), 4);
  ASSERT_TRUE(device.has_value() && device2.has_value());
  const ShamirShard s3 = shard(3, shard3);
  using Pair = std::pair<const ShamirShard*, const ShamirShard*>;
  for (auto [a, b] : {Pair{&pair->first, &*device}, Pair{&*device, &s3}, Pair{&*device, &*device2},
                      Pair{&pair->second, &s3}}) {
    auto combined = shamir::combine_constrained(*a, *b);
    ASSERT_OK(combined);
    EXPECT_EQ(bytes_of(*combined), vmk);
  }
}

TEST(ConstrainedShares, RefusalsInOrder) {
  struct Case {
    ShamirShard a, b;
    bool only_2of3;
    ShamirError::Kind kind;
    const char* detail;
  };
  std::vector<Case> cases;
  cases.push_back({shard(0, {}), shard(1, Bytes(3, 1)), false, ShamirError::Kind::InvalidShard,
                   "shard index 0 is reserved for the VMK"});
  cases.push_back({shard(2, Bytes(2, 1)), shard(2, Bytes(2, 1)), false,
                   ShamirError::Kind::InvalidShard, "shards must have distinct indices"});
  cases.push_back({shard(1, Bytes(2, 1)), shard(2, Bytes(3, 1)), false,
                   ShamirError::Kind::InvalidInput, "shard data lengths differ"});
  cases.push_back(
      {shard(1, {}), shard(2, {}), false, ShamirError::Kind::InvalidInput, "shard data is empty"});
  cases.push_back({shard(1, Bytes(2, 1)), shard(4, Bytes(2, 1)), true,
                   ShamirError::Kind::InvalidShard, "shard index must be in {1, 2, 3}"});
  for (const Case& c : cases) {
    auto result = c.only_2of3 ? shamir::combine_constrained_2of3(c.a, c.b)
                              : shamir::combine_constrained(c.a, c.b);
    ASSERT_IS_ERROR(result) << c.detail;
    EXPECT_ERROR_KIND(result, c.kind);
    EXPECT_EQ(result.error().detail, c.detail);
  }
  EXPECT_TRUE(
      shamir::combine_constrained(shard(1, Bytes(2, 1)), shard(4, Bytes(2, 1))).has_value());

  auto target = shamir::derive_constrained_shard_at({}, {}, 3);
  ASSERT_IS_ERROR(target);
  EXPECT_EQ(target.error().detail, "target_index must be >= 4 (indices 0..3 are reserved)");
  {
    auto failed = shamir::derive_constrained_shard_at(Bytes(2, 0), Bytes(3, 0), 9);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "VMK and Shard 1 must have the same length");
  }
  {
    auto failed = shamir::split_vmk_constrained_2of3({}, Bytes(1, 0));
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "VMK and Shard 3 must both be non-empty");
  }
  {
    auto failed = shamir::split_vmk_constrained_2of3(Bytes(2, 0), Bytes(1, 0));
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "VMK and Shard 3 must have the same length");
  }
}

TEST(GeneralShares, TwoOfThreeRoundTrip) {
  const Bytes secret = generate_nonce(32);
  auto shares = shamir::split(secret, 2, 3);
  ASSERT_OK(shares);
  ASSERT_EQ(shares->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*shares)[i].index, i + 1);
    EXPECT_EQ((*shares)[i].data.size(), 33u);
    EXPECT_EQ((*shares)[i].data.data()[0], i + 1);
  }
  for (auto [i, j] : {std::pair{0, 1}, {0, 2}, {2, 1}}) {
    std::vector<ShamirShard> two;
    two.push_back((*shares)[i].clone());
    two.push_back((*shares)[j].clone());
    auto combined = shamir::combine(two, 2);
    ASSERT_OK(combined);
    EXPECT_EQ(bytes_of(*combined), secret);
  }
  std::vector<ShamirShard> one;
  one.push_back((*shares)[0].clone());
  auto insufficient = shamir::combine(one, 2);
  ASSERT_IS_ERROR(insufficient);
  EXPECT_ERROR_TEXT(insufficient, "Insufficient shards: have 1, need 2");
}

TEST(GeneralShares, ThreeOfFiveWithAllSharesAndMoreThanThreshold) {
  const Bytes secret = {0, 1, 2, 255, 128};
  auto shares = shamir::split(secret, 3, 5);
  ASSERT_OK(shares);
  auto all = shamir::combine(*shares, 3);
  ASSERT_OK(all);
  EXPECT_EQ(bytes_of(*all), secret);
}

TEST(GeneralShares, DuplicateSharesAreDroppedNotDividedByZero) {
  const Bytes secret = {9, 8, 7};
  auto shares = shamir::split(secret, 2, 3);
  ASSERT_OK(shares);
  std::vector<ShamirShard> twice;
  twice.push_back((*shares)[0].clone());
  twice.push_back((*shares)[0].clone());
  auto result = shamir::combine(twice, 2);
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_KIND(result, ShamirError::Kind::RecoveryFailed);
  EXPECT_EQ(result.error().detail, "Not enough shares to recover original secret");

  // A duplicate next to enough distinct shares no longer breaks the result.
  twice.push_back((*shares)[2].clone());
  auto recovered = shamir::combine(twice, 2);
  ASSERT_OK(recovered);
  EXPECT_EQ(bytes_of(*recovered), secret);
}

TEST(GeneralShares, Refusals) {
  {
    auto failed = shamir::split({}, 1, 3);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "threshold must be >= 2");
  }
  {
    auto failed = shamir::split(Bytes{1}, 3, 2);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "threshold must be <= count");
  }
  {
    auto failed = shamir::split({}, 2, 2);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "secret must not be empty");
  }
  std::vector<ShamirShard> malformed;
  malformed.push_back(shard(1, Bytes{1}));
  malformed.push_back(shard(2, Bytes{2, 5}));
  EXPECT_ERROR_KIND(shamir::combine(malformed, 2), ShamirError::Kind::InvalidShard);
  std::vector<ShamirShard> uneven;
  uneven.push_back(shard(1, Bytes{1, 5}));
  uneven.push_back(shard(2, Bytes{2, 5, 6}));
  {
    auto failed = shamir::combine(uneven, 2);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "All shares must have the same length");
  }
  // No shares at all with a threshold of 0 passes the count check but has nothing to recover.
  auto none = shamir::combine({}, 0);
  ASSERT_IS_ERROR(none);
  EXPECT_EQ(none.error().detail, "Not enough shares to recover original secret");
}

TEST(GeneralShares, OneShareRevealsNothingAboutTheByte) {
  // With coefficients drawn from all 256 values, a share's byte equals the
  // secret byte about 1 time in 256; with 1..255 it never would.
  const Bytes secret(4096, 0x5a);
  auto shares = shamir::split(secret, 2, 2);
  ASSERT_OK(shares);
  std::size_t equal = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) equal += (*shares)[0].data.data()[i + 1] == 0x5a;
  EXPECT_GT(equal, 0u);
}

TEST(VmkProof, KeySignVerify) {
  const Bytes vmk(32, 0x33);
  auto key = vmk_proof::vmk_proof_public_key(vmk);
  ASSERT_OK(key);
  ASSERT_OK_AND_ASSIGN(const auto again, vmk_proof::vmk_proof_public_key(vmk));
  EXPECT_EQ(*key, again);
  auto sig = vmk_proof::vmk_proof_sign(vmk, as_bytes("m"));
  ASSERT_OK(sig);
  EXPECT_EQ(vmk_proof::vmk_proof_verify(*key, as_bytes("m"), *sig), true);
  EXPECT_EQ(vmk_proof::vmk_proof_verify(*key, as_bytes("n"), *sig), false);

  EXPECT_ERROR_TEXT(vmk_proof::vmk_proof_public_key(Bytes(31, 0)), "VMK must be 32 bytes");
  EXPECT_ERROR_TEXT(vmk_proof::vmk_proof_verify(*key, as_bytes("m"), Bytes(63, 0)),
                    "signature must be 64 bytes");
  Bytes not_point(32, 0);
  not_point[0] = 2;
  EXPECT_ERROR_TEXT(vmk_proof::vmk_proof_verify(not_point, as_bytes("m"), Bytes(3, 0)),
                    "public key is not a valid Ed25519 key");
}

TEST(VmkProof, CombineVerified) {
  const Bytes vmk = generate_nonce(32);
  auto pair = shamir::split_vmk_constrained_2of3(vmk, generate_nonce(32));
  ASSERT_OK(pair);
  ASSERT_OK_AND_ASSIGN(const auto proof, vmk_proof::vmk_proof_public_key(vmk));
  auto ok = vmk_proof::combine_constrained_verified(pair->first, pair->second, proof);
  ASSERT_OK(ok);
  EXPECT_EQ(bytes_of(*ok), vmk);

  ASSERT_OK_AND_ASSIGN(const auto other, vmk_proof::vmk_proof_public_key(Bytes(32, 1)));
  EXPECT_ERROR_TEXT(vmk_proof::combine_constrained_verified(pair->first, pair->second, other),
                    "the combined key does not match the VMK-proof public key");
  EXPECT_ERROR_TEXT(vmk_proof::combine_constrained_verified(pair->first, pair->first, proof),
                    "shards cannot be combined");
  // Shares of a 16-byte secret combine, but not into a VMK.
  ASSERT_OK_AND_ASSIGN(const auto short_pair,
                       shamir::split_vmk_constrained_2of3(Bytes(16, 1), Bytes(16, 2)));
  EXPECT_ERROR_KIND(
      vmk_proof::combine_constrained_verified(short_pair.first, short_pair.second, proof),
      vmk_proof::CombineVerifiedError::Kind::CannotCombine);
}

}  // namespace
}  // namespace qm_crypto
