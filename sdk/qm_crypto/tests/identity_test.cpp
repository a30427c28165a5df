// DIDs and key pairs: DID texts, documents, signatures, weak keys, redaction.
#include "qm_crypto/identity.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

using test::hex;

Ed25519PublicKey key_of(const Bytes& bytes) {
  Ed25519PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

TEST(Base58, BitcoinAlphabetVectors) {
  EXPECT_EQ(qm_base::base58_encode(as_bytes("Hello World!")), "2NEpo7TZRRrLZSi2U");
  EXPECT_EQ(qm_base::base58_encode(hex("0000287fb4cd")), "11233QC4");
  EXPECT_EQ(qm_base::base58_encode({}), "");
}

TEST(DecentralizedId, TextDependsOnTheKeyAlone) {
  const auto key = key_of(hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  const auto individual = DecentralizedId::from_public_key(key, DidSubjectClass::Individual, "");
  const auto device = DecentralizedId::from_public_key(key, DidSubjectClass::Device, "t");
  EXPECT_EQ(individual.id, device.id);
  const auto digest = hash_sha256_bytes(key);
  EXPECT_EQ(individual.id, "did:zephrane:" + qm_base::base58_encode(ByteView(digest.data(), 20)));
  EXPECT_LE(individual.method_specific_id().size(), 28u);
  EXPECT_EQ(individual.method_specific_id(), individual.id.substr(13));

  DecentralizedId other = individual;
  other.id = "did:key:z6Mk";
  EXPECT_EQ(other.method_specific_id(), "did:key:z6Mk");
}

TEST(DecentralizedId, DocumentHasOneRootKeyMethod) {
  const auto key = key_of(hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  const auto did =
      DecentralizedId::from_public_key(key, DidSubjectClass::Device, "2026-01-01T00:00:00+00:00");
  const auto record = did.to_resolution_record();
  ASSERT_EQ(record.verification_method.size(), 1u);
  const auto& method = record.verification_method.front();
  EXPECT_EQ(method.id, did.id + "#root-key");
  EXPECT_EQ(method.type, "Ed25519VerificationKey2020");
  EXPECT_EQ(method.controller, did.id);
  // The did:key form of RFC 8032 test key 1 has this multibase value.
  EXPECT_EQ(method.public_key_multibase, "z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw");
  EXPECT_EQ(record.authentication, std::vector<std::string>{method.id});
  EXPECT_EQ(record.assertion_method, std::vector<std::string>{method.id});
  EXPECT_TRUE(record.service_endpoints.empty());
  EXPECT_TRUE(record.extensions_json.empty());
  EXPECT_EQ(record.created, did.created_at);
  EXPECT_EQ(record.updated, did.created_at);
  EXPECT_EQ(record.context, "https://www.w3.org/ns/did/v1");
}

TEST(DidKeyPair, SeedGivesTheSameKeyForEveryClass) {
  const Bytes seed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const auto a = DidKeyPair::from_signing_key(seed, DidSubjectClass::Individual, "x");
  const auto b = DidKeyPair::from_signing_key(seed, DidSubjectClass::Vyr, "y");
  EXPECT_EQ(a.public_key(), b.public_key());
  EXPECT_EQ(a.did().id, b.did().id);
  EXPECT_EQ(test::to_hex(a.public_key()),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_EQ(a.did().subject_class, DidSubjectClass::Individual);
  EXPECT_EQ(b.did().subject_class, DidSubjectClass::Vyr);
}

TEST(DidKeyPair, GeneratedPairsDifferAndAreStampedWithNumericOffset) {
  const auto a = DidKeyPair::generate_device();
  const auto b = DidKeyPair::generate_device();
  EXPECT_NE(a.public_key(), b.public_key());
  EXPECT_NE(a.did().id, b.did().id);
  EXPECT_EQ(a.did().subject_class, DidSubjectClass::Device);
  EXPECT_TRUE(a.did().created_at.ends_with("+00:00")) << a.did().created_at;
  EXPECT_FALSE(is_weak_public_key(a.public_key()));
}

TEST(DidKeyPair, DebugTextRedactsTheSeed) {
  const Bytes seed(32, 0xab);
  const auto pair = DidKeyPair::from_signing_key(seed, DidSubjectClass::Individual, "t");
  const std::string text = pair.debug_string();
  EXPECT_NE(text.find("signing_key: \"[REDACTED]\""), std::string::npos);
  EXPECT_NE(text.find(pair.did().id), std::string::npos);
  EXPECT_EQ(text.find(test::to_hex(seed)), std::string::npos);
}

TEST(VerifyDidSignature, TrueFalseAndInvalidKey) {
  const auto pair = DidKeyPair::from_signing_key(Bytes(32, 1), DidSubjectClass::Individual, "");
  const Bytes message = {'h', 'i'};
  const auto signature = pair.sign(message);
  EXPECT_EQ(verify_did_signature(pair.did(), message, signature), true);
  auto bad = signature;
  bad[0] ^= 1;
  EXPECT_EQ(verify_did_signature(pair.did(), message, bad), false);

  Bytes not_point(32, 0);
  not_point[0] = 2;
  const auto did = DecentralizedId::from_public_key(key_of(not_point), DidSubjectClass::Device, "");
  auto result = verify_did_signature(did, message, signature);
  ASSERT_IS_ERROR(result);
  EXPECT_TRUE(result.error().message().starts_with("Invalid public key: "));
}

TEST(IsWeakPublicKey, NeutralPointAndNonPoints) {
  Bytes neutral(32, 0);
  neutral[0] = 1;
  EXPECT_TRUE(is_weak_public_key(neutral));
  Bytes not_point(32, 0);
  not_point[0] = 2;
  EXPECT_TRUE(is_weak_public_key(not_point));
}

TEST(DidError, Messages) {
  EXPECT_EQ(
      DidError::wrong_subject_class(DidSubjectClass::Device, DidSubjectClass::Individual).message(),
      "Wrong subject class: expected device, got individual");
  EXPECT_EQ(DidError::invalid_public_key("device key is the Individual DID key").message(),
            "Invalid public key: device key is the Individual DID key");
  EXPECT_EQ(DidError::invalid_signature("hex decode failed").message(),
            "Invalid signature: hex decode failed");
  EXPECT_EQ(DidError::recovery("x").message(), "Recovery error: x");
  EXPECT_EQ(DidError::kdf_failed("secret detail").message(), "KDF failed during DID derivation");
}

TEST(TimeText, CurrentTimeHasNumericOffset) {
  const std::string now = current_time_text();
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
}

}  // namespace
}  // namespace qm_crypto
