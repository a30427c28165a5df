// Sealing, key derivation, blob layout, content hashes, the canonical JSON
// writer and the head hash link, with published vectors where the algorithm
// is a standard one.
#include "qm_vault_core/crypto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crypto_internal.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/hash_chain.h"
#include "small_stack.h"

namespace qm_vault_core {
namespace {

Bytes unhex(std::string_view text) { return qm_base::hex_decode(text).value(); }
ByteView bytes_of(std::string_view text) { return qm_base::as_bytes(text); }
std::string hex(ByteView bytes) { return qm_base::hex_encode(bytes); }

bool is_lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(PrimitivesTest, HexDecodeRefusesBadInputWithoutQuotingIt) {
  EXPECT_EQ(unhex("00ffAb"), (Bytes{0x00, 0xff, 0xab}));
  const auto odd = detail::hex_decode("abc");
  ASSERT_IS_ERROR(odd);
  EXPECT_EQ(odd.error(), "odd number of hex digits");
  const auto bad_digit = detail::hex_decode("0g");
  ASSERT_IS_ERROR(bad_digit);
  EXPECT_EQ(bad_digit.error(), "invalid hex digit at offset 1");
}

TEST(ContentHashTest, IsLowercaseSha256) {
  EXPECT_EQ(compute_content_hash({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(compute_content_hash(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(compute_vault_hash(bytes_of("abc")), compute_content_hash(bytes_of("abc")));
}

TEST(KeyDerivationTest, ArtifactKeyIsHmacOverTheLabelledType) {
  const Bytes vmk(32, 0x01);
  const Key32 a = derive_artifact_key(vmk, "Claim");
  EXPECT_EQ(hex(a.span()), hex(qm_base::hmac_sha256(vmk, {bytes_of("artifact_key:Claim")})));
  EXPECT_EQ(hex(derive_artifact_key(vmk, "Claim").span()), hex(a.span()));
  EXPECT_NE(hex(derive_artifact_key(vmk, "claim").span()), hex(a.span()));
  EXPECT_NE(hex(derive_artifact_key(Bytes(32, 0x02), "Claim").span()), hex(a.span()));
  // Any VMK length is accepted.
  EXPECT_NE(hex(derive_artifact_key(Bytes(100, 0x01), "Claim").span()), hex(a.span()));
}

TEST(KeyDerivationTest, DedupSecretAndDigest) {
  const Bytes vmk(32, 0x07);
  const Key32 secret = derive_dedup_secret(vmk);
  std::uint8_t expected[32];
  detail::hkdf_sha256({}, vmk, bytes_of("qm-vault-core/dedup-key/v1"), expected);
  EXPECT_EQ(hex(secret.span()), hex(expected));

  const std::string digest = dedup_digest(secret.span(), "abc");
  ASSERT_EQ(digest.size(), 68u);
  EXPECT_EQ(digest.substr(0, 4), "dk1:");
  EXPECT_TRUE(is_lower_hex(digest.substr(4)));
  EXPECT_EQ(dedup_digest(secret.span(), "abc"), digest);
  EXPECT_NE(dedup_digest(derive_dedup_secret(Bytes(32, 0x08)).span(), "abc"), digest);
  EXPECT_NE(dedup_digest(secret.span(), ""), digest);
}

class SealingTest : public ::testing::Test {
 protected:
  ChaChaVaultCryptoBackend backend;
  Bytes key = Bytes(32, 0x42);
};

TEST_F(SealingTest, SealOpenAndBlobLayout) {
  const auto aad = bytes_of("node-1:0.1");
  auto a = encrypt_artifact(backend, bytes_of("hello"), key, aad);
  auto b = encrypt_artifact(backend, bytes_of("hello"), key, aad);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->nonce.size(), kNonceLen);
  EXPECT_EQ(a->ciphertext.size(), 5 + kTagLen);
  const Bytes blob = a->to_blob();
  EXPECT_EQ(blob.size(), 5 + 40u);
  EXPECT_EQ(a->content_hash, compute_content_hash(blob));
  EXPECT_NE(a->to_blob(), b->to_blob());
  EXPECT_NE(a->content_hash, b->content_hash);

  auto parsed = EncryptedArtifact::from_blob(blob);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, *a);
  auto opened = decrypt_artifact(backend, *parsed, key, aad);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->data(), opened->data() + opened->size()), "hello");
}

TEST_F(SealingTest, WrongAssociatedDataOrKeyDoesNotOpen) {
  auto sealed = encrypt_artifact(backend, bytes_of("{}"), key, bytes_of("n:0.1"));
  ASSERT_TRUE(sealed);
  for (const char* aad : {"m:0.1", "n:0.2", "n:0.1 "}) {
    auto opened = decrypt_artifact(backend, *sealed, key, bytes_of(aad));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, VaultCryptoError::Kind::DecryptionFailed);
  }
  EXPECT_FALSE(decrypt_artifact(backend, *sealed, Bytes(32, 0x43), bytes_of("n:0.1")));
}

TEST_F(SealingTest, BlobShapesAreRefusedBeforeAnyCipherCall) {
  auto short_blob = EncryptedArtifact::from_blob(Bytes(23, 0));
  ASSERT_FALSE(short_blob);
  EXPECT_EQ(short_blob.error().message(), "Invalid input: blob too short for nonce");

  auto bare_nonce = EncryptedArtifact::from_blob(Bytes(24, 0));
  ASSERT_TRUE(bare_nonce);  // parses, but has no tag and never opens
  EXPECT_TRUE(bare_nonce->ciphertext.empty());
  EXPECT_FALSE(decrypt_artifact(backend, *bare_nonce, key, {}));

  EncryptedArtifact odd;
  odd.nonce = Bytes(12, 0);
  odd.ciphertext = Bytes(20, 0);
  auto opened = decrypt_artifact(backend, odd, key, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "Invalid input: AEAD nonce must be 24 bytes (XChaCha20 192-bit); got 12");
}

TEST(HeadHashTest, LinkIsSha256OfTheThreeTexts) {
  const std::string id = "6f1c3b2a-0000-4000-8000-000000000001";
  const std::string h = std::string(64, 'a');
  const std::string joined = std::string(kInitialHeadHash) + id + h;
  ASSERT_EQ(joined.size(), 164u);
  EXPECT_EQ(compute_head_hash(kInitialHeadHash, id, h), compute_content_hash(bytes_of(joined)));
  const auto ab = compute_head_hash(compute_head_hash(kInitialHeadHash, "a", "ha"), "b", "hb");
  const auto ba = compute_head_hash(compute_head_hash(kInitialHeadHash, "b", "hb"), "a", "ha");
  EXPECT_NE(ab, ba);
}

// ---- canonical JSON ----

// The canonical text of a document the writer must accept.
std::string canon(const Json& value) {
  auto text = canonical_json(value);
  EXPECT_OK(text);
  return text ? *text : std::string("<refused>");
}

// `levels` nested arrays around `inner`, built without recursion or copies.
Json nested_arrays(std::size_t levels, Json inner = Json::array()) {
  Json value = std::move(inner);
  for (std::size_t i = 0; i < levels; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

// 128 levels are written; deeper documents are refused without recursing, on
// the main stack and on a thread's small stack alike.
TEST(CanonicalJsonTest, NestingIsBoundedAndMeasuredWithoutRecursion) {
  const Json at_limit = nested_arrays(kCanonicalJsonMaxDepth - 1);
  const Json one_deeper = nested_arrays(kCanonicalJsonMaxDepth);
  const Json hostile = nested_arrays(200'000);
  const Json hostile_object = Json::object({{"k", nested_arrays(200'000, Json::object())}});
  testing::run_on_small_stack([&] {
    ASSERT_OK_AND_ASSIGN(const std::string text, canonical_json(at_limit));
    EXPECT_EQ(text, std::string(128, '[') + std::string(128, ']'));
    EXPECT_ERROR(canonical_json(one_deeper), VaultCryptoError::Kind::InvalidInput,
                 "Invalid input: recursion limit exceeded");
    EXPECT_ERROR_KIND(canonical_json(hostile), VaultCryptoError::Kind::InvalidInput);
    EXPECT_ERROR_KIND(canonical_json(hostile_object), VaultCryptoError::Kind::InvalidInput);
  });
  EXPECT_FALSE(json_nests_deeper_than(Json(1), 0));
  EXPECT_TRUE(json_nests_deeper_than(Json::object(), 0));
  EXPECT_FALSE(json_nests_deeper_than(at_limit, 128));
  EXPECT_TRUE(json_nests_deeper_than(one_deeper, 128));
}

TEST(CanonicalJsonTest, ObjectsSortByKeyBytesAndNest) {
  const Json value = Json::parse(R"({"b":1,"a":[true,null,2.5]})");
  EXPECT_EQ(canon(value), R"({"a":[true,null,2.5],"b":1})");
  Json keys = Json::object();
  for (const char* k : {"a", "aa", "b", "B", "\xc3\xa9"}) keys[k] = 0;
  EXPECT_EQ(canon(keys), "{\"B\":0,\"a\":0,\"aa\":0,\"b\":0,\"\xc3\xa9\":0}");
  EXPECT_EQ(canon(Json::object()), "{}");
  EXPECT_EQ(canon(Json::array()), "[]");
  // Keys are escaped like strings.
  EXPECT_EQ(canon(Json::object({{"q\"\n", 1}})), "{\"q\\\"\\n\":1}");
}

TEST(CanonicalJsonTest, Numbers) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {Json(1), "1"},
      {Json(-7), "-7"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(1.0), "1.0"},
      {Json(-0.5), "-0.5"},
      {Json(12.5), "12.5"},
      {Json(100.0), "100.0"},
      {Json(123.456), "123.456"},
      {Json(1e15), "1000000000000000.0"},
      {Json(1e16), "1e+16"},
      {Json(1.5e16), "1.5e+16"},
      {Json(1e300), "1e+300"},
      {Json(0.00001), "0.00001"},
      {Json(0.000001), "1e-6"},
      {Json(2.5e-7), "2.5e-7"},
      {Json(0.1), "0.1"},
      {Json(-0.0), "-0.0"},
      {Json(5e-324), "5e-324"},
      {Json(1.7976931348623157e308), "1.7976931348623157e+308"},
      {Json(std::nan("")), "null"},
      {Json(std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.value), c.text) << c.text;
}

TEST(CanonicalJsonTest, StringsEscapeOnlyQuotesBackslashesAndControls) {
  EXPECT_EQ(canon(Json("a\nb\x01")), R"("a\nb\u0001")");
  EXPECT_EQ(canon(Json("\"\\\b\t\f\r\x1f\x7f/\xc3\xa9")),
            "\"\\\"\\\\\\b\\t\\f\\r\\u001f\x7f/\xc3\xa9\"");
  EXPECT_EQ(canon(Json(std::string("\0", 1))), R"("\u0000")");
}

TEST(CanonicalJsonTest, EqualDocumentsGiveEqualText) {
  const Json a = Json::parse(R"({"x":{"b":[1,2],"a":"t"},"y":null})");
  const Json b = Json::parse(R"({"y":null,"x":{"a":"t","b":[1,2]}})");
  EXPECT_EQ(canon(a), canon(b));
  EXPECT_EQ(Json::parse(canon(a)), a);
}

}  // namespace
}  // namespace qm_vault_core
