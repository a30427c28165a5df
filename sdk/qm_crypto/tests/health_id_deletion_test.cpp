// Health ID deletion: canonical texts and fields, receipts and tombstones.
#include "qm_crypto/health_id_deletion.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>

#include "qm_base/testing.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {
namespace {

using Kind = HealthIdDeletionError::Kind;
namespace hid = health_id_deletion;

std::string sign_hex(const DidKeyPair& key, std::string_view text) {
  return qm_base::hex_encode(key.sign(as_bytes(text)));
}

TEST(HealthIdDeletion, CanonicalFields) {
  ASSERT_OK_AND_ASSIGN(const std::string request_id,
                       hid::canonical_request_id("  0F8FAD5B-D9CB-469F-A165-70867728950E \n"));
  EXPECT_EQ(request_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  const char* bad_ids[] = {"0f8fad5b-d9cb-169f-a165-70867728950e",  // version 1
                           "0f8fad5b-d9cb-469f-a165-70867728950g",
                           "0f8fad5b-d9cb-469f-a165-70867728950",
                           "0f8fad5bd-9cb-469f-a165-70867728950e", ""};
  for (const char* id : bad_ids) {
    auto result = hid::canonical_request_id(id);
    ASSERT_IS_ERROR(result) << id;
    EXPECT_ERROR_TEXT(result, "invalid input: request_id must be a UUIDv4");
  }
  const std::pair<std::optional<std::string>, std::optional<std::string>> handover_ids[] = {
      {"  -  ", std::nullopt},
      {" ", std::nullopt},
      {std::nullopt, std::nullopt},
      {" h-1 ", "h-1"},
  };
  for (const auto& [given, canonical] : handover_ids) {
    ASSERT_OK_AND_ASSIGN(const auto handover_id, hid::canonical_handover_id(given));
    EXPECT_EQ(handover_id, canonical) << given.value_or("(none)");
  }
  EXPECT_ERROR(hid::canonical_handover_id(std::string("a|b")), Kind::InvalidInput,
               "invalid input: handover_id must not contain '|'");
  EXPECT_ERROR_TEXT(hid::canonical_hex(std::string(63, 'a'), 32, "challenge"),
                    "invalid input: challenge");
  ASSERT_OK_AND_ASSIGN(const std::string hex, hid::canonical_hex(std::string(64, 'A'), 32, "x"));
  EXPECT_EQ(hex, std::string(64, 'a'));
  EXPECT_EQ(parse_deletion_state("purging_objects"), DeletionState::PurgingObjects);
  EXPECT_EQ(parse_deletion_state("Complete"), DeletionState::Unrecognized);
}

TEST(HealthIdDeletion, TombstoneKey) {
  EXPECT_ERROR_TEXT(hid::tombstone_key(Bytes(31, 1)), "VMK must be 32 bytes");
  ASSERT_OK_AND_ASSIGN(const auto a, hid::tombstone_key(Bytes(32, 1)));
  ASSERT_OK_AND_ASSIGN(const auto b, hid::tombstone_key(Bytes(32, 1)));
  EXPECT_TRUE(ct_equal(ByteView(a.data(), a.size()), ByteView(b.data(), b.size())));
  const auto expected = hkdf_sha256_32(Bytes(32, 1), as_bytes("zp-health-id-delete-tombstone-v1"),
                                       as_bytes("tombstone-key"));
  EXPECT_TRUE(ct_equal(ByteView(a.data(), a.size()), ByteView(expected.data(), expected.size())));
  EXPECT_EQ(hid::tombstone_key_digest_hex(ByteView(a.data(), a.size())).size(), 64u);
}

TEST(HealthIdDeletion, RequestTextRoundTripsAndRejectsVariants) {
  const std::string text = hid::health_id_delete_payload(
      "did:zephrane:x", "0f8fad5b-d9cb-469f-a165-70867728950e", DeletionMode::Retire,
      std::string("h1"), std::string(64, 'a'), std::string(64, 'b'), "2026-01-01T00:00:00Z");
  EXPECT_EQ(text,
            "health_id_delete:individual_did=did:zephrane:x|request_id=0f8fad5b-d9cb-469f-a165-"
            "70867728950e"
            "|mode=retire|handover_id=h1|tombstone_key=" +
                std::string(64, 'a') + "|challenge=" + std::string(64, 'b') +
                "|issued_at=2026-01-01T00:00:00Z");
  const auto parsed = hid::parse_request(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->mode, DeletionMode::Retire);
  EXPECT_EQ(parsed->handover_id, std::optional<std::string>("h1"));

  std::string swapped = text;
  const auto mode = swapped.find("|mode=retire");
  swapped.erase(mode, 12);
  swapped.insert(swapped.find("|tombstone_key"), "|mode=retire");
  EXPECT_FALSE(hid::parse_request(swapped).has_value());
  std::string capital = text;
  capital.replace(capital.find("retire"), 6, "Retire");
  EXPECT_FALSE(hid::parse_request(capital).has_value());
  EXPECT_FALSE(hid::parse_request(text + "|extra=1").has_value());
  EXPECT_EQ(hid::health_id_delete_cancel_payload("did:x", std::nullopt, "t"),
            "health_id_delete_cancel:individual_did=did:x|request_id=-|issued_at=t");
}

TEST(HealthIdDeletionJson, ReadsTheServiceRecords) {
  auto scheduled = ScheduledReceipt::from_json(
      R"({"signature_hex":"ab","kid":"k1","executes_at":"e","requested_at":"r","mode":"settings",)"
      R"("request_hash":"h","request_id":"id","kind":"scheduled","extra":[1,{"x":2}]})");
  ASSERT_OK(scheduled);
  EXPECT_EQ(scheduled->request_id, "id");
  EXPECT_EQ(scheduled->signature_hex, "ab");
  EXPECT_ERROR_TEXT(ScheduledReceipt::from_json(R"({"kind":"scheduled"})"),
                    "invalid input: missing field `request_id`");

  auto completion = CompletionReceipt::from_json(
      R"({"kind":"complete","receipt_id":"r","request_hash":"h","mode":"retire","requested_on":"a",)"
      R"("executed_on":"b","completed_on":"c","rows":0,"objects":5,"external_acks":1,)"
      R"("backups_expire_on":"d","kid":"k","signature_hex":"s"})");
  ASSERT_OK(completion);
  EXPECT_EQ(completion->objects, 5u);
  EXPECT_FALSE(CompletionReceipt::from_json(R"({"kind":"complete","rows":-1})").has_value());

  const std::string tombstone_text =
      R"({"version":1,"request":"q","request_signature_hex":"rs","receipt_id":"r","completed_on":"c",)"
      R"("succession_chain":{"individual_did":"did:i","links":[{"kind":"rotation","rotation_id":"x",)"
      R"("previous_did":"did:a","successor_did":"did:b","successor_pubkey_hex":"00","signature_hex":"11",)"
      R"("key_epoch":4,"stage_payload":null}]},"kid":"k","signature_hex":"s"})";
  auto tombstone = Tombstone::from_json(tombstone_text);
  ASSERT_OK(tombstone);
  ASSERT_TRUE(tombstone->succession_chain.has_value());
  ASSERT_EQ(tombstone->succession_chain->links.size(), 1u);
  EXPECT_EQ(tombstone->succession_chain->links[0].key_epoch, std::optional<std::uint64_t>(4));
  EXPECT_FALSE(tombstone->succession_chain->links[0].stage_payload.has_value());
  EXPECT_FALSE(tombstone->succession_chain->links[0].canonical_payload.has_value());

  auto without_chain = Tombstone::from_json(
      R"({"version":1,"request":"q","request_signature_hex":"rs","receipt_id":"r","completed_on":"c",)"
      R"("kid":"k","signature_hex":"s"})");
  ASSERT_OK(without_chain);
  EXPECT_FALSE(without_chain->succession_chain.has_value());
  EXPECT_ERROR_TEXT(Tombstone::from_json(R"({"version":1,"version":1})"),
                    "invalid input: duplicate field `version`");
  EXPECT_ERROR_KIND(Tombstone::from_json("[1]"), Kind::InvalidInput);
}

class DeletionReceiptTest : public ::testing::Test {
 protected:
  DidKeyPair receipt_key = DidKeyPair::generate_individual();
  DidKeyPair individual = DidKeyPair::generate_individual();
  std::vector<PinnedReceiptKey> pinned{{"k1", receipt_key.public_key()}};
  Bytes vmk = Bytes(32, 9);
  std::string request;

  void SetUp() override { ASSERT_OK_AND_ASSIGN(request, make_request(vmk)); }

  HealthIdDeletionResult<std::string> make_request(const Bytes& from_vmk) {
    QM_TRY_ASSIGN(const auto key, hid::tombstone_key(from_vmk));
    return hid::health_id_delete_payload(
        individual.did().id, "0f8fad5b-d9cb-469f-a165-70867728950e", DeletionMode::Settings,
        std::nullopt, qm_base::hex_encode(ByteView(key.data(), key.size())), std::string(64, 'c'),
        "2026-01-01T00:00:00Z");
  }

  ScheduledReceipt scheduled() {
    ScheduledReceipt r{"scheduled",
                       "0f8fad5b-d9cb-469f-a165-70867728950e",
                       hid::request_hash_hex(request),
                       "settings",
                       "2026-01-01",
                       "2026-01-31",
                       "k1",
                       ""};
    r.signature_hex = sign_hex(receipt_key, r.signing_payload());
    return r;
  }

  Tombstone tombstone(const DidKeyPair& request_signer) {
    Tombstone t;
    t.version = 1;
    t.request = request;
    t.request_signature_hex = sign_hex(request_signer, request);
    t.receipt_id = "r-1";
    t.completed_on = "2026-02-01";
    t.kid = "k1";
    t.signature_hex = sign_hex(receipt_key, t.signing_payload());
    return t;
  }

  HealthIdDeletionResult<VerifiedTombstone> check(const Tombstone& t, const DidKeyPair& trusted) {
    QM_TRY_ASSIGN(const auto key, hid::tombstone_key(vmk));
    return hid::verify_tombstone(t, pinned, individual.did().id, trusted.did().id,
                                 trusted.public_key(), ByteView(key.data(), key.size()),
                                 [](std::uint64_t) { return std::optional<SecretBytes>(); });
  }
};

TEST_F(DeletionReceiptTest, ScheduledReceipt) {
  EXPECT_TRUE(hid::verify_scheduled_receipt(scheduled(), pinned, request).has_value());
  EXPECT_TRUE(hid::verify_scheduled_receipt(scheduled(), pinned, std::nullopt).has_value());

  auto wrong_kind = scheduled();
  wrong_kind.kind = "complete";
  wrong_kind.signature_hex = "zz";
  EXPECT_ERROR_TEXT(hid::verify_scheduled_receipt(wrong_kind, pinned, request),
                    "receipt does not match the request");
  auto unpinned = scheduled();
  unpinned.kid = "k2";
  EXPECT_ERROR_TEXT(hid::verify_scheduled_receipt(unpinned, pinned, request),
                    "signed by a receipt key that is not pinned");
  auto not_hex = scheduled();
  not_hex.signature_hex = "not hex";
  EXPECT_ERROR_TEXT(hid::verify_scheduled_receipt(not_hex, pinned, request),
                    "receipt key signature invalid");
  auto other_mode = scheduled();
  other_mode.mode = "retire";
  other_mode.signature_hex = sign_hex(receipt_key, other_mode.signing_payload());
  EXPECT_ERROR_KIND(hid::verify_scheduled_receipt(other_mode, pinned, request),
                    Kind::ReceiptMismatch);
  EXPECT_ERROR_KIND(hid::verify_scheduled_receipt(scheduled(), pinned, std::string("nope")),
                    Kind::NotDeletePayload);
  // Only the first pinned key of a kid is tried.
  std::vector<PinnedReceiptKey> shadowed{{"k1", individual.public_key()},
                                         {"k1", receipt_key.public_key()}};
  EXPECT_ERROR_KIND(hid::verify_scheduled_receipt(scheduled(), shadowed, request),
                    Kind::ReceiptKeySignatureInvalid);
}

TEST_F(DeletionReceiptTest, CompletionReceipt) {
  CompletionReceipt r{"complete",
                      "r-1",
                      hid::request_hash_hex(request),
                      "settings",
                      "2026-01-01",
                      "2026-01-31",
                      "2026-02-01",
                      0,
                      12,
                      3,
                      "2026-05-01",
                      "k1",
                      ""};
  EXPECT_EQ(r.signing_payload(),
            "health_id_delete_receipt:kind=complete|receipt_id=r-1|request_hash=" + r.request_hash +
                "|mode=settings|requested_on=2026-01-01|executed_on=2026-01-31|completed_on=2026-"
                "02-01|rows=0"
                "|objects=12|external_acks=3|backups_expire_on=2026-05-01");
  r.signature_hex = sign_hex(receipt_key, r.signing_payload());
  EXPECT_TRUE(hid::verify_completion_receipt(r, pinned, request).has_value());
  EXPECT_ERROR_KIND(hid::verify_completion_receipt(r, pinned, std::string("other")),
                    Kind::ReceiptMismatch);
  r.rows = 1;
  EXPECT_ERROR_KIND(hid::verify_completion_receipt(r, pinned, request),
                    Kind::ReceiptKeySignatureInvalid);
}

TEST_F(DeletionReceiptTest, TombstoneSignedByTheTrustedKey) {
  const auto verified = check(tombstone(individual), individual);
  ASSERT_OK(verified);
  EXPECT_EQ(verified->active_did, individual.did().id);
  EXPECT_EQ(verified->receipt_id, "r-1");
  EXPECT_EQ(verified->mode, DeletionMode::Settings);

  auto v2 = tombstone(individual);
  v2.version = 2;
  EXPECT_ERROR_TEXT(check(v2, individual), "unsupported tombstone version");
  auto no_pins = tombstone(individual);
  pinned.clear();
  EXPECT_ERROR_KIND(check(no_pins, individual), Kind::UnpinnedReceiptKey);
}

TEST_F(DeletionReceiptTest, TombstoneRequestChecks) {
  ASSERT_OK_AND_ASSIGN(request, make_request(Bytes(32, 10)));
  EXPECT_ERROR_TEXT(check(tombstone(individual), individual),
                    "tombstone request carries another tombstone key");
  request = "health_id_delete:nothing";
  EXPECT_ERROR_KIND(check(tombstone(individual), individual), Kind::NotDeletePayload);
}

TEST_F(DeletionReceiptTest, TombstoneWithRotationChain) {
  const DidKeyPair successor = DidKeyPair::generate_individual();
  TombstoneChainLink link;
  link.kind = "rotation";
  link.rotation_id = "rot-1";
  link.previous_did = individual.did().id;
  link.successor_did = successor.did().id;
  link.successor_pubkey_hex = qm_base::hex_encode(successor.public_key());
  link.canonical_payload =
      "rotation_record:previous_did=" + link.previous_did + "|successor_did=" + link.successor_did;
  link.signature_hex = sign_hex(individual, *link.canonical_payload);

  auto t = tombstone(successor);
  t.succession_chain = TombstoneChain{individual.did().id, {link}};
  const auto verified = check(t, individual);
  ASSERT_OK(verified);
  EXPECT_EQ(verified->active_did, successor.did().id);
  // Trusting the successor already: the walk starts after its link.
  EXPECT_TRUE(check(t, successor).has_value());
  // The previous key's signature no longer speaks for the Health ID.
  auto old = tombstone(individual);
  old.succession_chain = t.succession_chain;
  EXPECT_ERROR_TEXT(check(old, individual),
                    "request signature does not verify under the active Individual DID key");
  const DidKeyPair stranger = DidKeyPair::generate_individual();
  EXPECT_ERROR_KIND(check(t, stranger), Kind::TrustedKeyNotInChain);

  auto staged = t;
  staged.succession_chain->links[0].key_epoch = 3;
  EXPECT_ERROR(check(staged, individual), Kind::SuccessionChain,
               "succession chain: invalid key material");
}

TEST_F(DeletionReceiptTest, TrustedDidMustDeriveFromTrustedKey) {
  const DidKeyPair other = DidKeyPair::generate_individual();
  ASSERT_OK_AND_ASSIGN(const auto key, hid::tombstone_key(vmk));
  const auto result = hid::verify_tombstone_with_proof_keys(
      tombstone(individual), pinned, individual.did().id, other.did().id, individual.public_key(),
      ByteView(key.data(), key.size()),
      [](std::uint64_t) { return std::optional<Ed25519PublicKey>(); });
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_TEXT(result, "succession chain: root public key does not derive the root DID");
}

}  // namespace
}  // namespace qm_crypto
