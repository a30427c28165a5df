// The escrow wrap of the VMK: round trip, binding to the Health ID and the
// parameters, and the order of its checks.
#include <gtest/gtest.h>

#include <functional>

#include "qm_base/testing.h"
#include "qm_crypto/canonical_json.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/escrow_wrap.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/testing_backend.h"

namespace qm_crypto {
namespace {

using escrow_wrap::EscrowWrapError;
using Kind = EscrowWrapError::Kind;

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
constexpr const char* kDid = "did:zephrane:abc";
constexpr const char* kAt = "2026-01-01T00:00:00+00:00";

class EscrowTest : public ::testing::Test {
 protected:
  testing::TestCryptoBackend backend;
  Bytes vmk = generate_nonce(32);

  escrow_wrap::EscrowResult<WrappedVMK> wrap(std::uint64_t counter = 3) {
    return escrow_wrap::wrap_vmk_for_layer4(backend, vmk, kPhrase, kDid, counter, kAt);
  }
  EscrowWrapError unwrap_error(const WrappedVMK& w, const char* phrase = kPhrase,
                               const char* did = kDid) {
    auto result = escrow_wrap::unwrap_vmk_for_layer4(backend, w, phrase, did);
    EXPECT_IS_ERROR(result);
    return result ? EscrowWrapError(Kind::VaultCrypto, "unexpected success") : result.error();
  }
};

TEST_F(EscrowTest, RoundTripAndRecordShape) {
  ASSERT_OK_AND_ASSIGN(const WrappedVMK w, wrap());
  EXPECT_EQ(w.method, "mnemonic_shard");
  EXPECT_EQ(w.wrapped_key_material.size(), 72u);
  EXPECT_EQ(
      canonical_json(*w.kdf_params),
      R"({"aead_scheme":"xchacha20-poly1305-v1","encrypted_at":"2026-01-01T00:00:00+00:00",)"
      R"("individual_did":"did:zephrane:abc","method":"mnemonic_shard","rotation_counter":3})");
  auto opened = escrow_wrap::unwrap_vmk_for_layer4(backend, w, kPhrase, kDid);
  ASSERT_OK(opened);
  EXPECT_TRUE(ct_equal(opened->span(), vmk));

  // The seal is the escrow key over the canonical associated data.
  auto key = escrow_wrap::derive_k_recovery(backend, kPhrase, kDid);
  ASSERT_OK(key);
  const std::string aad =
      R"({"encrypted_at":"2026-01-01T00:00:00+00:00","individual_did":"did:zephrane:abc",)"
      R"("method":"mnemonic_shard","rotation_counter":3})";
  const ByteView material(w.wrapped_key_material);
  EXPECT_TRUE(
      backend.decrypt_aead(material.subspan(24), key->span(), material.first(24), as_bytes(aad))
          .has_value());

  ASSERT_OK_AND_ASSIGN(const WrappedVMK again, wrap());
  EXPECT_NE(again.wrapped_key_material, w.wrapped_key_material);
  EXPECT_TRUE(escrow_wrap::unwrap_vmk_for_layer4(backend, again, kPhrase, kDid).has_value());
}

TEST_F(EscrowTest, ChangedCounterOrPhraseFailsAtTheOpen) {
  ASSERT_OK_AND_ASSIGN(WrappedVMK w, wrap(3));
  EXPECT_EQ(unwrap_error(w, kOtherPhrase).message(), "vault crypto failed");
  (*w.kdf_params)["rotation_counter"] = 4;
  EXPECT_EQ(unwrap_error(w).message(), "vault crypto failed");
}

TEST_F(EscrowTest, MethodInParamsIsOptional) {
  ASSERT_OK_AND_ASSIGN(WrappedVMK w, wrap());
  w.kdf_params->erase("method");
  EXPECT_TRUE(escrow_wrap::unwrap_vmk_for_layer4(backend, w, kPhrase, kDid).has_value());
  (*w.kdf_params)["method"] = 5;
  EXPECT_TRUE(escrow_wrap::unwrap_vmk_for_layer4(backend, w, kPhrase, kDid).has_value());
}

TEST_F(EscrowTest, ParameterChecksInOrder) {
  struct Case {
    std::function<void(WrappedVMK&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {[](WrappedVMK& w) { w.method = "passkey"; }, "wrong wrap method"},
      {[](WrappedVMK& w) { w.kdf_params.reset(); }, "kdf_params: missing kdf_params"},
      {[](WrappedVMK& w) { w.kdf_params = nlohmann::json::array(); },
       "kdf_params: missing aead_scheme"},
      {[](WrappedVMK& w) { (*w.kdf_params)["aead_scheme"] = "aes-256-gcm-v0"; },
       "kdf_params: unsupported aead_scheme aes-256-gcm-v0"},
      {[](WrappedVMK& w) { w.kdf_params->erase("individual_did"); },
       "kdf_params: missing individual_did"},
      {[](WrappedVMK& w) { (*w.kdf_params)["individual_did"] = "did:zephrane:xyz"; },
       "kdf_params: individual_did mismatch"},
      {[](WrappedVMK& w) { (*w.kdf_params)["rotation_counter"] = -1; },
       "kdf_params: missing rotation_counter"},
      {[](WrappedVMK& w) { (*w.kdf_params)["rotation_counter"] = 1.5; },
       "kdf_params: missing rotation_counter"},
      {[](WrappedVMK& w) { (*w.kdf_params)["rotation_counter"] = "3"; },
       "kdf_params: missing rotation_counter"},
      {[](WrappedVMK& w) { w.kdf_params->erase("encrypted_at"); },
       "kdf_params: missing encrypted_at"},
      {[](WrappedVMK& w) { (*w.kdf_params)["method"] = "passkey"; }, "kdf_params: method mismatch"},
      {[](WrappedVMK& w) { w.wrapped_key_material.resize(24); }, "ciphertext too short"},
      {[](WrappedVMK& w) { w.wrapped_key_material.resize(25); }, "vault crypto failed"},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(WrappedVMK w, wrap());
    c.damage(w);
    EXPECT_EQ(unwrap_error(w).message(), c.message);
  }
}

TEST_F(EscrowTest, OtherHealthIdIsRefusedBeforeAnyKeyIsDerived) {
  ASSERT_OK_AND_ASSIGN(const WrappedVMK w, wrap());
  EXPECT_EQ(unwrap_error(w, kPhrase, "did:zephrane:xyz").message(),
            "kdf_params: individual_did mismatch");
}

TEST_F(EscrowTest, WrapRefusals) {
  auto short_vmk = escrow_wrap::wrap_vmk_for_layer4(backend, Bytes(16, 0), "", "", 0, kAt);
  EXPECT_ERROR_TEXT(short_vmk, "invalid VMK length");
  auto blank_did = escrow_wrap::derive_k_recovery(backend, kPhrase, "   ");
  EXPECT_ERROR_TEXT(blank_did, "individual_did is empty");
  auto blank_phrase = escrow_wrap::derive_k_recovery(backend, " ", kDid);
  ASSERT_IS_ERROR(blank_phrase);
  EXPECT_ERROR_TEXT(blank_phrase, "identity derivation failed");
  ASSERT_TRUE(blank_phrase.error().identity.has_value());
  EXPECT_EQ(blank_phrase.error().identity->kind, DidError::Kind::Recovery);

  auto spaced = escrow_wrap::derive_k_recovery(backend, kPhrase, std::string(" ") + kDid);
  auto plain = escrow_wrap::derive_k_recovery(backend, kPhrase, kDid);
  ASSERT_TRUE(spaced.has_value() && plain.has_value());
  EXPECT_FALSE(ct_equal(spaced->span(), plain->span()));

  // An empty stored DID that matches an empty given one fails at the key.
  ASSERT_OK_AND_ASSIGN(WrappedVMK w, wrap());
  (*w.kdf_params)["individual_did"] = "";
  EXPECT_EQ(unwrap_error(w, kPhrase, "").message(), "individual_did is empty");
}

}  // namespace
}  // namespace qm_crypto
