// Consent receipts: the document, its canonical text, signing, hashing and
// verification.
#include "qm_consent/receipt.h"

#include <gtest/gtest.h>
#include <qm_base/digest.h>
#include <qm_base/encoding.h>
#include <qm_crypto/crypto.h>

#include <string>
#include <vector>

#include "qm_base/testing.h"

namespace qm_consent {
namespace {

using qm_base::Json;
using K = ConsentErrorKind;

// RFC 8032 section 7.1, test 1.
qm_crypto::Ed25519SigningKey rfc8032_key() {
  const auto seed =
      qm_base::hex_decode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  return qm_crypto::Ed25519SigningKey::from_seed(*seed);
}

SigningOperation signer_of(const qm_crypto::Ed25519SigningKey& key, std::string* seen = nullptr) {
  return [&key, seen](std::span<const std::uint8_t> message)
             -> qm_base::Result<qm_crypto::Ed25519Signature, std::string> {
    if (seen != nullptr) seen->assign(message.begin(), message.end());
    return key.sign(message);
  };
}

ConsentReceiptBuilder builder() { return ConsentReceiptBuilder("did:zephrane:ind", "s-1"); }

TEST(ConsentReceiptTest, DefaultReceiptSignsItsCanonicalTextWithTheSignerNamed) {
  const auto key = rfc8032_key();
  std::string message;
  ASSERT_OK_AND_ASSIGN(
      const SignedReceipt signed_receipt,
      builder().build_and_sign_with("did:zephrane:abc", "c-1", "2024-05-01T10:00:00Z",
                                    signer_of(key, &message)));
  EXPECT_EQ(message,
            R"({"consent_id":"c-1","individual_ref":"did:zephrane:ind",)"
            R"("issued_at":"2024-05-01T10:00:00Z","proofs":{"signature":"","signature_alg":)"
            R"("ed25519","signer_public_key_id":"did:zephrane:abc"},"purpose":"form_share",)"
            R"("recipient":{"channel":"share_link","recipient_id":"unknown","type":"unknown"},)"
            R"("scope":{"actions":["download"],"artifact_ids":[],"data_classes":[]},)"
            R"("session_id":"s-1","subject":{"subject_id":"did:zephrane:ind","type":"patient"},)"
            R"("version":"1"})");
  const Json& receipt = signed_receipt.receipt;
  const std::string signature = receipt["proofs"]["signature"].get<std::string>();
  EXPECT_EQ(signature, qm_base::base64_encode(key.sign(qm_base::as_bytes(message))));
  EXPECT_EQ(signature.size(), 88U);
  EXPECT_TRUE(signature.ends_with("=="));
  EXPECT_FALSE(receipt.contains("expires_at"));
  EXPECT_FALSE(receipt.contains("constraints"));
  EXPECT_EQ(signed_receipt.receipt_hash, qm_base::sha256_hex(canonical_json_consent(receipt)));
  EXPECT_TRUE(verify_receipt_hash(receipt, signed_receipt.receipt_hash));
  ASSERT_OK_AND_ASSIGN(const bool ok, ConsentReceiptBuilder::verify_receipt_with_public_key(
                                          receipt, key.public_key()));
  EXPECT_TRUE(ok);
}

TEST(ConsentReceiptTest, KeyPairNamesItselfAndVerifiesWhatItSigned) {
  ASSERT_OK_AND_ASSIGN(const ConsentKeyPair generated, ConsentKeyPair::generate());
  EXPECT_EQ(generated.key_id().size(), 16U);
  EXPECT_TRUE(generated.key_id().starts_with("dev_key_"));
  EXPECT_TRUE(qm_base::hex_decode(generated.key_id().substr(8)).has_value());
  for (char c : generated.key_id().substr(8)) EXPECT_FALSE(c >= 'A' && c <= 'F');

  ASSERT_OK_AND_ASSIGN(const ConsentKeyPair pair, ConsentKeyPair::generate("clinic-key"));
  EXPECT_EQ(pair.key_id(), "clinic-key");
  const auto msg = qm_base::as_bytes("message");
  const auto sig = pair.sign(msg);
  EXPECT_TRUE(pair.verify(msg, sig));
  EXPECT_FALSE(pair.verify(qm_base::as_bytes("other"), sig));
  EXPECT_FALSE(pair.verify(msg, std::span<const std::uint8_t>(sig).first(63)));

  ASSERT_OK_AND_ASSIGN(const SignedReceipt signed_receipt,
                       builder().build_and_sign(pair, "c-2", "2024-05-01T10:00:00Z"));
  EXPECT_EQ(signed_receipt.receipt["proofs"]["signer_public_key_id"], "clinic-key");
  ASSERT_OK_AND_ASSIGN(const bool ok,
                       ConsentReceiptBuilder::verify_receipt(signed_receipt.receipt, pair));
  EXPECT_TRUE(ok);
  ASSERT_OK_AND_ASSIGN(const bool other_key,
                       ConsentReceiptBuilder::verify_receipt(signed_receipt.receipt, generated));
  EXPECT_FALSE(other_key);
}

TEST(ConsentReceiptTest, ArtifactsAreSignedSortedButReturnedInOrderOfAddition) {
  const auto key = rfc8032_key();
  ASSERT_OK_AND_ASSIGN(const SignedReceipt signed_receipt,
                       builder().add_artifact("b").add_artifacts({"a"}).build_and_sign_with(
                           "k", "c-1", "t", signer_of(key)));
  const Json& receipt = signed_receipt.receipt;
  EXPECT_EQ(receipt["scope"]["artifact_ids"], Json::array({"b", "a"}));
  EXPECT_NE(canonical_json_consent(receipt).find(R"("artifact_ids":["a","b"])"), std::string::npos);
  Json reordered = receipt;
  reordered["scope"]["artifact_ids"] = Json::array({"a", "b"});
  EXPECT_TRUE(verify_receipt_hash(reordered, signed_receipt.receipt_hash));
  ASSERT_OK_AND_ASSIGN(const bool ok, ConsentReceiptBuilder::verify_receipt_with_public_key(
                                          reordered, key.public_key()));
  EXPECT_TRUE(ok);
}

TEST(ConsentReceiptTest, ChangingTheSignedContentBreaksTheSignature) {
  const auto key = rfc8032_key();
  ASSERT_OK_AND_ASSIGN(auto with_actions, builder().set_actions({"download", "view_metadata"}));
  ASSERT_OK_AND_ASSIGN(const SignedReceipt signed_receipt,
                       std::move(with_actions)
                           .set_expiry("2025-01-01T00:00:00Z")
                           .build_and_sign_with("k", "c-1", "t", signer_of(key)));
  EXPECT_EQ(signed_receipt.receipt["expires_at"], "2025-01-01T00:00:00Z");
  const struct {
    const char* name;
    const char* pointer;
    Json value;
  } edits[] = {
      {"actions reordered", "/scope/actions", Json::array({"view_metadata", "download"})},
      {"purpose", "/purpose", "data_export"},
      {"expiry", "/expires_at", "2026-01-01T00:00:00Z"},
      {"key id", "/proofs/signer_public_key_id", "other"},
  };
  for (const auto& edit : edits) {
    Json changed = signed_receipt.receipt;
    changed[Json::json_pointer(edit.pointer)] = edit.value;
    ASSERT_OK_AND_ASSIGN(const bool ok, ConsentReceiptBuilder::verify_receipt_with_public_key(
                                            changed, key.public_key()));
    EXPECT_FALSE(ok) << edit.name;
    EXPECT_FALSE(verify_receipt_hash(changed, signed_receipt.receipt_hash)) << edit.name;
  }
}

TEST(ConsentReceiptTest, ConstraintsHoldOnlyWhatIsSet) {
  const auto key = rfc8032_key();
  ASSERT_OK_AND_ASSIGN(const SignedReceipt only_limit,
                       builder()
                           .set_constraints(-1, std::nullopt)
                           .build_and_sign_with("k", "c", "t", signer_of(key)));
  EXPECT_EQ(only_limit.receipt["constraints"], Json({{"max_downloads", -1}}));
  ASSERT_OK_AND_ASSIGN(const SignedReceipt both,
                       builder()
                           .set_constraints(3, std::vector<std::string>{"10.0.0.1"})
                           .set_recipient("share:42", "clinician", "portal")
                           .build_and_sign_with("k", "c", "t", signer_of(key)));
  EXPECT_EQ(both.receipt["constraints"],
            Json({{"ip_allowlist", {"10.0.0.1"}}, {"max_downloads", 3}}));
  EXPECT_EQ(both.receipt["recipient"],
            Json({{"channel", "portal"}, {"recipient_id", "share:42"}, {"type", "clinician"}}));
  ASSERT_OK_AND_ASSIGN(const SignedReceipt cleared,
                       builder()
                           .set_constraints(3, std::nullopt)
                           .set_constraints(std::nullopt, std::nullopt)
                           .build_and_sign_with("k", "c", "t", signer_of(key)));
  EXPECT_FALSE(cleared.receipt.contains("constraints"));
}

TEST(ConsentReceiptTest, SettersRefuseUnknownPurposesAndActions) {
  EXPECT_ERROR(builder().set_purpose("marketing"), K::InvalidPurpose, "Invalid purpose: marketing");
  for (std::string_view purpose : kPurposes) EXPECT_OK(builder().set_purpose(std::string(purpose)));
  EXPECT_ERROR(builder().set_actions({"download", "delete", ".delegated"}), K::InvalidAction,
               "Invalid action: delete");
  ASSERT_OK_AND_ASSIGN(auto no_actions, builder().set_actions({}));
  ASSERT_OK_AND_ASSIGN(
      const SignedReceipt receipt,
      std::move(no_actions).build_and_sign_with("k", "c", "t", signer_of(rfc8032_key())));
  EXPECT_EQ(receipt.receipt["scope"]["actions"], Json::array());
}

TEST(ConsentReceiptTest, DelegatedScopesAndActions) {
  const struct {
    const char* text;
    bool delegated;
    bool action;
  } cases[] = {
      {"records.read.delegated", true, true},
      {"notes.read.delegated", true, true},
      {"x.delegated", true, true},
      {".delegated", false, false},
      {"a..b.delegated", false, false},
      {"a..delegated", false, false},
      {".a.delegated", false, false},
      {"a.delegated.delegated", false, false},
      {"delegated", false, false},
      {"x.Delegated", false, false},
      {"download", false, true},
      {"append_back", false, true},
      {"view_metadata", false, true},
      {"Download", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_delegated_scope(c.text), c.delegated) << c.text;
    EXPECT_EQ(is_receipt_action(c.text), c.action) << c.text;
  }
}

TEST(ConsentReceiptTest, CanonicalTextOrdersKeysBytewiseAndEscapesMinimally) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {Json{{"b", 1}, {"a", 2}, {"ab", 3}}, R"({"a":2,"ab":3,"b":1})"},
      {Json{{"n", 3.0}, {"m", -7}, {"u", nullptr}, {"t", true}},
       R"({"m":-7,"n":3.0,"t":true,"u":null})"},
      {Json("q\"\\/\b\t\n\f\r\x01\x7f\xc3\xa9"),
       "\"q\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\x7f\xc3\xa9\""},
      {Json{{"scope", {{"artifact_ids", {"b", 1, "a"}}, {"actions", {"z", "a"}}}}},
       R"({"scope":{"actions":["z","a"],"artifact_ids":[1,"a","b"]}})"},
      {Json{{"artifact_ids", {"b", "a"}}}, R"({"artifact_ids":["b","a"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_json_consent(c.value), c.text);
}

TEST(ConsentReceiptTest, ReceiptHashesAndAnchors) {
  ASSERT_OK_AND_ASSIGN(const SignedReceipt receipt,
                       builder().build_and_sign_with("k", "c", "t", signer_of(rfc8032_key())));
  std::string upper = receipt.receipt_hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_receipt_hash(receipt.receipt, receipt.receipt_hash));
  EXPECT_FALSE(verify_receipt_hash(receipt.receipt, upper));
  EXPECT_EQ(compute_receipt_hash(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(compute_commit_anchor_hash("abc"), qm_base::sha256_hex("CONSENT_COMMITabc"));
  EXPECT_EQ(compute_revoke_anchor_hash("ab", "c"), qm_base::sha256_hex("CONSENT_REVOKEabc"));
}

TEST(ConsentReceiptTest, VerificationAnswersFalseOrRefusesTheSignatureText) {
  const auto key = rfc8032_key();
  ASSERT_OK_AND_ASSIGN(const SignedReceipt signed_receipt,
                       builder().build_and_sign_with("k", "c", "t", signer_of(key)));
  const std::string good = signed_receipt.receipt["proofs"]["signature"].get<std::string>();
  const std::string sig63 = qm_base::base64_encode(std::vector<std::uint8_t>(63, 7));
  std::vector<std::uint8_t> longer = *qm_base::base64_decode(good);
  longer.insert(longer.end(), {1, 2, 3});
  const std::string sig67 = qm_base::base64_encode(longer);
  const struct {
    const char* name;
    Json signature;  // null: "proofs" without "signature"
    std::optional<bool> verified;
    const char* error;
  } cases[] = {
      {"good", good, true, nullptr},
      {"empty", "", false, nullptr},
      {"absent", nullptr, false, nullptr},
      {"not a string", 5, false, nullptr},
      {"63 bytes", sig63, false, nullptr},
      {"bytes after the signature", sig67, false, nullptr},
      {"invalid character", "!" + good.substr(1), std::nullopt,
       "Verification error: invalid symbol 33 at offset 0"},
      {"character after the padding", good + "A", std::nullopt,
       "Verification error: invalid symbol 65 at offset 88"},
      {"missing padding", good.substr(0, 86), std::nullopt,
       "Verification error: invalid input length"},
      {"url alphabet", "-" + good.substr(1), std::nullopt,
       "Verification error: invalid symbol 45 at offset 0"},
      {"non-zero trailing bits", good.substr(0, 85) + "B==", std::nullopt,
       "Verification error: invalid last symbol: non-zero trailing bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json receipt = signed_receipt.receipt;
    if (c.signature.is_null()) {
      receipt["proofs"].erase("signature");
    } else {
      receipt["proofs"]["signature"] = c.signature;
    }
    const auto with_key =
        ConsentReceiptBuilder::verify_receipt_with_public_key(receipt, key.public_key());
    if (c.verified) {
      ASSERT_OK(with_key);
      EXPECT_EQ(*with_key, *c.verified);
    } else {
      EXPECT_ERROR(with_key, K::Verification, c.error);
    }
  }
  Json no_proofs = signed_receipt.receipt;
  no_proofs.erase("proofs");
  ASSERT_OK_AND_ASSIGN(
      const bool unsigned_ok,
      ConsentReceiptBuilder::verify_receipt_with_public_key(no_proofs, key.public_key()));
  EXPECT_FALSE(unsigned_ok);
}

TEST(ConsentReceiptTest, PublicKeyThatIsNotACurvePointIsAVerificationError) {
  ASSERT_OK_AND_ASSIGN(const SignedReceipt signed_receipt,
                       builder().build_and_sign_with("k", "c", "t", signer_of(rfc8032_key())));
  std::optional<qm_crypto::Ed25519PublicKey> not_a_point;
  for (std::uint8_t y = 2; y < 64 && !not_a_point; ++y) {
    qm_crypto::Ed25519PublicKey candidate{};
    candidate[0] = y;
    const std::vector<std::uint8_t> sig(64, 0);
    const auto r = qm_crypto::verify_signature(sig, candidate, {}, "ed25519");
    if (!r && r.error().kind == qm_crypto::CryptoError::Kind::InvalidPublicKey) {
      not_a_point = candidate;
    }
  }
  ASSERT_TRUE(not_a_point.has_value());
  const auto r =
      ConsentReceiptBuilder::verify_receipt_with_public_key(signed_receipt.receipt, *not_a_point);
  EXPECT_ERROR_KIND(r, K::Verification);
}

TEST(ConsentReceiptTest, SignerFailureIsASigningErrorWithoutTheSignersText) {
  const SigningOperation failing = [](std::span<const std::uint8_t>)
      -> qm_base::Result<qm_crypto::Ed25519Signature, std::string> {
    return qm_base::make_unexpected(std::string("keychain locked for jane@example.com"));
  };
  const auto r = builder().build_and_sign_with("k", "c", "t", failing);
  EXPECT_ERROR_KIND(r, K::Signing);
  if (!r) {
    EXPECT_TRUE(r.error().message().starts_with("Signing error: "));
    EXPECT_EQ(r.error().message().find("jane@example.com"), std::string::npos);
  }
}

TEST(ConsentReceiptTest, ParseRefusesRepeatedKeysAnywhere) {
  ASSERT_OK_AND_ASSIGN(const Json ok, parse_receipt(R"({"version":"1","proofs":{"a":1}})"));
  EXPECT_EQ(ok["version"], "1");
  EXPECT_ERROR(parse_receipt(R"({"purpose":"form_share","purpose":"data_export"})"), K::Json,
               "JSON error: duplicate key `purpose`");
  EXPECT_ERROR(parse_receipt(R"({"proofs":{"signature":"","signature":"x"}})"), K::Json,
               "JSON error: duplicate key `signature`");
  EXPECT_ERROR_KIND(parse_receipt(R"({"version":"1"} x)"), K::Json);
  EXPECT_ERROR_KIND(parse_receipt(std::string(200, '[') + std::string(200, ']')), K::Json);
}

TEST(ConsentReceiptTest, ErrorTextsCarryTheirPrefixes) {
  const struct {
    ConsentErrorKind kind;
    const char* text;
    const char* code;
  } cases[] = {
      {K::InvalidPurpose, "Invalid purpose: x", "invalid_purpose"},
      {K::InvalidAction, "Invalid action: x", "invalid_action"},
      {K::Signing, "Signing error: x", "signing"},
      {K::Verification, "Verification error: x", "verification"},
      {K::Json, "JSON error: x", "json"},
      {K::DuplicateConsent, "Duplicate consent: x", "duplicate_consent"},
      {K::ConsentNotFound, "Consent not found: x", "consent_not_found"},
      {K::AlreadyRevoked, "Consent already revoked: x", "already_revoked"},
      {K::InvalidScope, "Invalid scope: x", "invalid_scope"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConsentError(c.kind, "x").message(), c.text);
    EXPECT_EQ(ConsentError(c.kind, "x").code(), c.code);
  }
}

}  // namespace
}  // namespace qm_consent
