// DID succession chains, canonical records, restricted canonical JSON of
// key-derivation parameters and the wrap-set hash.
#include "qm_crypto/succession.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include <nlohmann/json.hpp>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vault_crypto.h"
#include "qm_crypto/vmk_proof.h"

namespace qm_crypto {
namespace {

using Kind = SuccessionError::Kind;
using succession::verify_chain;
using succession::verify_chain_with_proof_keys;

Bytes to_bytes(const Ed25519Signature& signature) {
  return Bytes(signature.begin(), signature.end());
}

std::string rotation_record(const std::string& previous, const std::string& successor) {
  return "rotation_record:individual_ref=ref-1|previous_did=" + previous +
         "|successor_did=" + successor +
         "|effective_at=2026-01-01T00:00:00Z|rotation_reason=scheduled";
}

SuccessionLink rotation_link(const DidKeyPair& from, const DidKeyPair& to) {
  SuccessionLink link;
  link.previous_did = from.did().id;
  link.successor_did = to.did().id;
  link.successor_pubkey = to.public_key();
  link.canonical_payload = rotation_record(link.previous_did, link.successor_did);
  link.signature = to_bytes(from.sign(as_bytes(link.canonical_payload)));
  return link;
}

class SuccessionTest : public ::testing::Test {
 protected:
  DidKeyPair root = DidKeyPair::generate_individual();
  DidKeyPair second = DidKeyPair::generate_individual();
  DidKeyPair third = DidKeyPair::generate_individual();
  Bytes vmk = Bytes(32, 0x42);
  std::uint64_t epoch = 7;

  // A recovery link from `from` to `to` staged under epoch 7 and `vmk`.
  qm_base::Result<SuccessionLink, vmk_proof::VmkProofError> recovery_link(const DidKeyPair& from,
                                                                          const DidKeyPair& to) {
    QM_TRY_ASSIGN(const Ed25519PublicKey proof_key, vmk_proof::vmk_proof_public_key(vmk));
    SuccessionStage stage;
    stage.vmk_proof_epoch = epoch;
    stage.vmk_proof_pubkey = proof_key;
    stage.stage_payload = succession::key_epoch_stage_payload(
        root.did().id, epoch, "did:zephrane:dev", qm_base::hex_encode(proof_key), std::nullopt,
        std::nullopt, std::nullopt, "2026-01-01T00:00:00Z");
    stage.stage_signature = to_bytes(from.sign(as_bytes(stage.stage_payload)));
    SuccessionLink link;
    link.previous_did = from.did().id;
    link.successor_did = to.did().id;
    link.successor_pubkey = to.public_key();
    link.canonical_payload = succession::recovery_succession_payload(
        root.did().id, link.previous_did, link.successor_did, qm_base::hex_encode(to.public_key()),
        "fc", epoch, "2026-01-01T00:00:00Z");
    QM_TRY_ASSIGN(const Ed25519Signature signature,
                  vmk_proof::vmk_proof_sign(vmk, as_bytes(link.canonical_payload)));
    link.signature = to_bytes(signature);
    link.stage = stage;
    return link;
  }

  succession::EpochVmkLookup holds(const Bytes& held) {
    return [held](std::uint64_t) { return std::optional<SecretBytes>(SecretBytes(held)); };
  }
  static std::optional<SecretBytes> none(std::uint64_t) { return std::nullopt; }

  SuccessionError chain_error(const std::vector<SuccessionLink>& links,
                              const succession::EpochVmkLookup& lookup = none) {
    auto result = verify_chain(root.did().id, root.public_key(), links, lookup);
    EXPECT_IS_ERROR(result);
    return result ? SuccessionError{Kind::RootMismatch, 99} : result.error();
  }
};

TEST_F(SuccessionTest, EmptyChainGivesTheRootAfterTheRootCheck) {
  auto active = verify_chain(root.did().id, root.public_key(), {}, none);
  ASSERT_OK(active);
  EXPECT_EQ(active->did, root.did().id);
  EXPECT_EQ(active->public_key, root.public_key());
  auto wrong =
      verify_chain(second.did().id, root.public_key(), {rotation_link(third, second)}, none);
  ASSERT_IS_ERROR(wrong);
  EXPECT_ERROR_KIND(wrong, Kind::RootMismatch);
  EXPECT_ERROR_TEXT(wrong, "root public key does not derive the root DID");
}

TEST_F(SuccessionTest, RotationAndRecoveryLinksLeadToTheActiveKey) {
  ASSERT_OK_AND_ASSIGN(const SuccessionLink recovery, recovery_link(second, third));
  const std::vector<SuccessionLink> links = {rotation_link(root, second), recovery};
  auto active = verify_chain(root.did().id, root.public_key(), links, holds(vmk));
  ASSERT_OK(active);
  EXPECT_EQ(active->did, third.did().id);
  EXPECT_EQ(active->public_key, third.public_key());
  // A device without the epoch's VMK skips the proof-key comparison.
  EXPECT_TRUE(verify_chain(root.did().id, root.public_key(), links, none).has_value());
  ASSERT_OK_AND_ASSIGN(const auto proof_key, vmk_proof::vmk_proof_public_key(vmk));
  EXPECT_TRUE(
      verify_chain_with_proof_keys(root.did().id, root.public_key(), links, [&](std::uint64_t) {
        return std::optional(proof_key);
      }).has_value());
}

TEST_F(SuccessionTest, LinkChecksInOrder) {
  auto successor_not_derived = rotation_link(root, second);
  successor_not_derived.successor_pubkey = third.public_key();
  EXPECT_EQ(chain_error({successor_not_derived}), (SuccessionError{Kind::SuccessorDidMismatch, 0}));

  // previous_did is checked before anything else of the link.
  auto wrong_previous = rotation_link(root, third);
  wrong_previous.signature.assign(64, 0);
  const auto error = chain_error({rotation_link(root, second), wrong_previous});
  EXPECT_EQ(error, (SuccessionError{Kind::PreviousDidMismatch, 1}));
  EXPECT_EQ(error.message(), "link 1: previous_did does not match the current DID");

  auto short_signature = rotation_link(root, second);
  short_signature.signature.pop_back();
  EXPECT_EQ(chain_error({short_signature}), (SuccessionError{Kind::LinkSignatureInvalid, 0}));
  auto signed_by_successor = rotation_link(root, second);
  signed_by_successor.signature =
      to_bytes(second.sign(as_bytes(signed_by_successor.canonical_payload)));
  EXPECT_EQ(chain_error({signed_by_successor}).kind, Kind::LinkSignatureInvalid);
}

TEST_F(SuccessionTest, RotationRecordBinding) {
  // Extra pairs and another order of the two read pairs still bind.
  auto reordered = rotation_link(root, second);
  reordered.canonical_payload =
      "rotation_record:successor_did=" + second.did().id + "|extra=1|previous_did=" + root.did().id;
  reordered.signature = to_bytes(root.sign(as_bytes(reordered.canonical_payload)));
  EXPECT_TRUE(verify_chain(root.did().id, root.public_key(), {reordered}, none).has_value());

  auto other_kind = rotation_link(root, second);
  other_kind.canonical_payload.replace(0, 15, "rotation_recorx");
  other_kind.signature = to_bytes(root.sign(as_bytes(other_kind.canonical_payload)));
  EXPECT_EQ(chain_error({other_kind}).kind, Kind::PayloadUnbound);
}

TEST_F(SuccessionTest, RecoveryLinkFailures) {
  ASSERT_OK_AND_ASSIGN(const SuccessionLink link, recovery_link(root, second));
  auto upper_pubkey = link;
  upper_pubkey.canonical_payload = succession::recovery_succession_payload(
      root.did().id, root.did().id, second.did().id,
      qm_base::ascii_upper(qm_base::hex_encode(second.public_key())), "fc", epoch, "t");
  EXPECT_EQ(chain_error({upper_pubkey}).kind, Kind::PayloadUnbound);

  auto no_individual = link;
  no_individual.canonical_payload =
      "recovery_succession:previous_did=" + root.did().id + "|successor_did=" + second.did().id +
      "|successor_pubkey=" + qm_base::hex_encode(second.public_key()) + "|key_epoch=7";
  EXPECT_EQ(chain_error({no_individual}).kind, Kind::StageUnauthorized);

  auto stage_by_other = link;
  stage_by_other.stage->stage_signature =
      to_bytes(third.sign(as_bytes(stage_by_other.stage->stage_payload)));
  EXPECT_EQ(chain_error({stage_by_other}), (SuccessionError{Kind::StageUnauthorized, 0}));

  auto signed_by_old_key = link;
  signed_by_old_key.signature = to_bytes(root.sign(as_bytes(signed_by_old_key.canonical_payload)));
  EXPECT_EQ(chain_error({signed_by_old_key}).kind, Kind::LinkSignatureInvalid);

  EXPECT_EQ(chain_error({link}, holds(Bytes(31, 0x42))).kind, Kind::InvalidKeyMaterial);
  EXPECT_EQ(chain_error({link}, holds(Bytes(32, 0x43))),
            (SuccessionError{Kind::ProofKeyMismatch, 0}));
  ASSERT_OK_AND_ASSIGN(const auto other_key, vmk_proof::vmk_proof_public_key(Bytes(32, 1)));
  EXPECT_ERROR_KIND(
      verify_chain_with_proof_keys(root.did().id, root.public_key(), {link},
                                   [&](std::uint64_t) { return std::optional(other_key); }),
      Kind::ProofKeyMismatch);
}

TEST_F(SuccessionTest, SmallOrderSuccessorKeyIsRefused) {
  // The identity point: every signature "verifies" under it in the ordinary check.
  Ed25519PublicKey weak{};
  weak[0] = 1;
  SuccessionLink link;
  link.previous_did = root.did().id;
  link.successor_pubkey = weak;
  link.successor_did = succession::did_for_pubkey(weak);
  link.canonical_payload = rotation_record(link.previous_did, link.successor_did);
  link.signature = to_bytes(root.sign(as_bytes(link.canonical_payload)));
  EXPECT_EQ(chain_error({link}).kind, Kind::InvalidKeyMaterial);
}

TEST(SuccessionRecords, FieldLookupAndBuilders) {
  EXPECT_EQ(succession::record_field("k:a=1|b=2=3|a=4", "k", "b"), "2=3");
  EXPECT_EQ(succession::record_field("k:a=1|a=4", "k", "a"), "1");
  EXPECT_FALSE(succession::record_field("k:", "k", "a").has_value());
  EXPECT_FALSE(succession::record_field("kk:a=1", "k", "a").has_value());
  EXPECT_FALSE(succession::record_field("k:a", "k", "a").has_value());

  EXPECT_EQ(succession::key_epoch_stage_payload("did:i", 3, "did:d", "ab", std::string("w"),
                                                std::nullopt, std::string("s"), "T"),
            "key_epoch_stage:individual_did=did:i|new_epoch=3|device_did=did:d|vmk_proof_pubkey=ab|"
            "wrap_set_sha256=w|snapshot_sha256=-|srp_verifier_sha256=s|issued_at=T");
  EXPECT_EQ(succession::key_epoch_stage_withdraw_payload("did:i", 3, "did:d", "ab", "T"),
            "key_epoch_stage_withdraw:individual_did=did:i|new_epoch=3|device_did=did:d|vmk_proof_"
            "pubkey=ab|issued_at=T");
  EXPECT_EQ(succession::device_key_epoch_payload("did:i", "did:d", 18446744073709551615ULL, "T"),
            "device_key_epoch:individual_did=did:i|device_did=did:d|epoch=18446744073709551615|"
            "issued_at=T");
  EXPECT_EQ(succession::recovery_succession_payload("did:i", "did:p", "did:s", "aa", "bb", 2, "T"),
            "recovery_succession:individual_did=did:i|previous_did=did:p|successor_did=did:s|"
            "successor_pubkey=aa|"
            "successor_freeze_control_pubkey=bb|key_epoch=2|issued_at=T");
}

TEST(KdfParamsJcs, CanonicalForms) {
  const std::pair<const char*, const char*> good[] = {
      {"null", ""},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"( {"m":[null,true,false,-9007199254740991],"s":"q\"\\\u0001\n/é"} )",
       R"({"m":[null,true,false,-9007199254740991],"s":"q\"\\\u0001\n/é"})"},
      {"9007199254740991", "9007199254740991"},
      {"-0", "0"},
      // U+FFFF sorts after U+10000 in UTF-16 (0xD800 < 0xFFFF), unlike code point order.
      {"{\"\xef\xbf\xbf\":1,\"\xf0\x90\x80\x80\":2}",
       "{\"\xf0\x90\x80\x80\":2,\"\xef\xbf\xbf\":1}"},
  };
  for (const auto& [in, out] : good) {
    auto result = succession::kdf_params_jcs_from_json(in);
    ASSERT_OK(result) << in;
    EXPECT_EQ(*result, out) << in;
  }
  const char* bad[] = {R"({"a":1.5})",
                       R"({"a":9007199254740992})",
                       R"({"a":1,"a":1})",
                       "1e2",
                       "1.0",
                       "18446744073709551615",
                       "-9007199254740992",
                       "1e400",
                       "{} x",
                       "[",
                       ""};
  for (const char* in : bad) {
    auto result = succession::kdf_params_jcs_from_json(in);
    ASSERT_IS_ERROR(result) << in;
    EXPECT_ERROR_KIND(result, Kind::KdfParamsNotCanonical);
  }
  ASSERT_OK_AND_ASSIGN(const std::string null_member,
                       succession::kdf_params_jcs(nlohmann::json{{"t", nullptr}}));
  EXPECT_EQ(null_member, R"({"t":null})");
  EXPECT_FALSE(succession::kdf_params_jcs(nlohmann::json(0.5)).has_value());
}

TEST(WrapSetSha256, OrderAndFraming) {
  const WrapForHash a{"passkey", "AAA", "{}"};
  const WrapForHash b{"recovery", "BBB", ""};
  const auto digest = succession::wrap_set_sha256({a, b});
  EXPECT_EQ(digest, succession::wrap_set_sha256({b, a}));

  // The framing: 4-byte big-endian lengths before every field.
  Bytes framed;
  for (const auto* wrap : {&a, &b}) {
    for (const std::string* field :
         {&wrap->method, &wrap->wrapped_key_material, &wrap->kdf_params_canonical_json}) {
      const auto n = static_cast<std::uint32_t>(field->size());
      framed.insert(framed.end(),
                    {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
      framed.insert(framed.end(), field->begin(), field->end());
    }
  }
  EXPECT_EQ(digest, hash_sha256_bytes(framed));

  // Equal sort keys keep their input order.
  const WrapForHash c1{"m", "k", "one"};
  const WrapForHash c2{"m", "k", "two"};
  EXPECT_NE(succession::wrap_set_sha256({c1, c2}), succession::wrap_set_sha256({c2, c1}));
  EXPECT_EQ(qm_base::hex_encode(succession::wrap_set_sha256({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace qm_crypto
