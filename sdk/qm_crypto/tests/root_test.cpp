// Published vectors and edge cases of the root operations: SHA-256, HMAC,
// HKDF, Ed25519 (ordinary verification, decompression, small order), base64.
#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vault_crypto.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

using test::hex;
using test::to_hex;

TEST(HashSha256, KnownDigestsInLowercaseHex) {
  EXPECT_EQ(hash_sha256(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash_sha256(ByteView{}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto raw = hash_sha256_bytes(as_bytes("abc"));
  EXPECT_EQ(to_hex(raw), hash_sha256(std::string_view("abc")));
}

// RFC 5869 appendix A: cases whose output we can compare in its first 32 bytes.
TEST(Hkdf, Rfc5869FirstBlock) {
  {
    const Bytes ikm(22, 0x0b);
    const Bytes salt = hex("000102030405060708090a0b0c");
    const Bytes info = hex("f0f1f2f3f4f5f6f7f8f9");
    EXPECT_EQ(to_hex(hkdf_sha256_32(ikm, salt, info).span()),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
  }
  {
    // Test case 3: empty salt and info.
    const Bytes ikm(22, 0x0b);
    EXPECT_EQ(to_hex(hkdf_sha256_32(ikm, {}, {}).span()),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
  }
}

TEST(DeriveSubkey, LabelsSeparateKeysAndRepeat) {
  const Bytes vmk(32, 0x42);
  const auto snapshot = derive_subkey(vmk, as_bytes("snapshot"));
  const auto segment = derive_subkey(vmk, as_bytes("segment"));
  EXPECT_EQ(snapshot.size(), 32u);
  EXPECT_FALSE(ct_equal(snapshot.span(), segment.span()));
  EXPECT_TRUE(ct_equal(snapshot.span(), derive_subkey(vmk, as_bytes("snapshot")).span()));
  // The salt is the domain label: the same as a plain HKDF under it.
  EXPECT_TRUE(ct_equal(
      snapshot.span(),
      hkdf_sha256_32(vmk, as_bytes("zephrane-vmk-domain-v1"), as_bytes("snapshot")).span()));
}

TEST(DeriveArtifactKey, IsHmacOverPrefixAndTypeForAnyVmkLength) {
  const Bytes vmk(32, 0x07);
  EXPECT_EQ(to_hex(derive_artifact_key(vmk, "Claim").span()),
            to_hex(detail::hmac_sha256(vmk, {as_bytes("artifact_key:Claim")})));
  EXPECT_EQ(derive_artifact_key({}, "Claim").size(), 32u);
  EXPECT_EQ(derive_artifact_key(Bytes(5, 1), "Claim").size(), 32u);
}

// RFC 8032 section 7.1, tests 1 to 3 (key generation, signing, verification).
TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
       "9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
       "11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984"
       "dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    const Bytes seed = hex(c.seed);
    const Bytes message = hex(c.message);
    EXPECT_EQ(to_hex(detail::ed25519_public_key_from_seed(seed)), c.public_key);
    EXPECT_EQ(to_hex(detail::ed25519_sign(seed, message)), c.signature);
    const auto ok = verify_signature(hex(c.signature), hex(c.public_key), message, "ed25519");
    ASSERT_OK(ok);
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(detail::ed25519_verify_strict(hex(c.signature), hex(c.public_key), message));
  }
}

TEST(VerifySignature, ChecksInOrder) {
  const Bytes seed(32, 9);
  const auto pk = detail::ed25519_public_key_from_seed(seed);
  const Bytes message = {1, 2, 3};
  const auto sig = detail::ed25519_sign(seed, message);

  auto wrong_algo = verify_signature(sig, pk, message, "Ed25519");
  ASSERT_IS_ERROR(wrong_algo);
  EXPECT_ERROR_TEXT(wrong_algo,
                    "Unsupported signature algorithm: Ed25519. Pinned set: [\"ed25519\"]");

  auto short_key = verify_signature(Bytes(63, 0), Bytes(31, 0), message, "ed25519");
  ASSERT_IS_ERROR(short_key);
  EXPECT_ERROR_TEXT(short_key, "Invalid public key: public key must be 32 bytes");

  auto short_sig = verify_signature(Bytes(63, 0), pk, message, "ed25519");
  ASSERT_IS_ERROR(short_sig);
  EXPECT_ERROR_TEXT(short_sig, "Signature verification failed");

  auto other_message = verify_signature(sig, pk, Bytes{1, 2, 4}, "ed25519");
  ASSERT_OK(other_message);
  EXPECT_FALSE(*other_message);
}

// y = 2 gives x^2 = 3 / (4d + 1), which is not a square: not a curve point.
TEST(Ed25519Point, NonPointIsRefusedWithLibraryText) {
  Bytes not_point(32, 0);
  not_point[0] = 2;
  EXPECT_FALSE(detail::ed25519_is_curve_point(not_point));
  auto result = verify_signature(Bytes(64, 0), not_point, {}, "ed25519");
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_TEXT(result, "Invalid public key: signature error: Cannot decompress Edwards point");
}

TEST(Ed25519Point, SmallOrderEncodingsAreWeak) {
  const char* small_order[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // neutral point
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
      "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
      "0000000000000000000000000000000000000000000000000000000000000080",  // order 4
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
  };
  for (const char* key : small_order) {
    EXPECT_TRUE(detail::ed25519_is_curve_point(hex(key))) << key;
    EXPECT_TRUE(detail::ed25519_is_weak_public_key(hex(key))) << key;
  }
  EXPECT_FALSE(detail::ed25519_is_weak_public_key(
      hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")));
  Bytes not_point(32, 0);
  not_point[0] = 2;
  EXPECT_TRUE(detail::ed25519_is_weak_public_key(not_point));
}

TEST(Ed25519Verify, OrdinaryAcceptsWhatStrictRefuses) {
  // The neutral point as key and as commitment, with s = 0, satisfies the
  // cofactorless equation for every message: ordinary accepts, strict refuses.
  const Bytes identity = hex("0100000000000000000000000000000000000000000000000000000000000000");
  Bytes sig(64, 0);
  sig[0] = 1;
  const Bytes message = {0x61};
  EXPECT_TRUE(detail::ed25519_verify_ordinary(sig, identity, message));
  EXPECT_FALSE(detail::ed25519_verify_strict(sig, identity, message));
}

TEST(Ed25519Verify, BothRefuseAnUnreducedScalar) {
  // s + L verifies the same equation as s; both checks must still refuse it.
  const Bytes seed(32, 3);
  const Bytes message = {7};
  const auto pk = detail::ed25519_public_key_from_seed(seed);
  const auto sig = detail::ed25519_sign(seed, message);
  const Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  Bytes unreduced(sig.begin(), sig.end());
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = unreduced[32 + i] + order[i] + carry;
    unreduced[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_TRUE(detail::ed25519_verify_ordinary(sig, pk, message));
  EXPECT_FALSE(detail::ed25519_verify_ordinary(unreduced, pk, message));
  EXPECT_FALSE(detail::ed25519_verify_strict(unreduced, pk, message));
}

// RFC 4648 section 10.
TEST(ApiBase64, Rfc4648VectorsAndStrictDecoding) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encode_for_api(as_bytes(plain)), encoded);
    auto decoded = decode_from_api(encoded);
    ASSERT_OK(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9v!", "Zm=v", "Z===", "-_8="}) {
    EXPECT_FALSE(decode_from_api(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qm_crypto
