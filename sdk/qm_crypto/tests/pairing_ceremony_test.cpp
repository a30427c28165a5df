// Whole device-add ceremonies between an Initiator and a Joiner, and their
// failures: codes, time limits, oversized and cancelled messages, wrong
// factors, wrong arguments and stage-2 content.
#include <gtest/gtest.h>
#include <qm_base/encoding.h>

#include "qm_base/testing.h"
#include "qm_crypto/attestation.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/pairing_initiator.h"
#include "qm_crypto/pairing_joiner.h"
#include "qm_crypto/revocation_list.h"
#include "qm_crypto/shamir.h"
#include "qm_crypto/shard_protection.h"
#include "qm_crypto/testing_backend.h"

namespace qm_crypto::device_pairing {
namespace {

using Kind = PairingError::Kind;
constexpr std::uint64_t kNow = 1'700'000'000;
const std::string kInitiatorDid = "did:zephrane:initiator-device";
const std::string kRef = "ref-42";
const std::string kHandover = "handover-7";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class PairingCeremony : public ::testing::Test {
 protected:
  testing::TestCryptoBackend backend;
  DidKeyPair individual = DidKeyPair::generate_individual();
  DidKeyPair device = DidKeyPair::generate_device();
  DidKeyPairSigner individual_signer{individual};
  DidKeyPairSigner device_signer{device};
  SecretBytes vmk = backend.generate_vmk();
  ShamirShard shard1;
  ShamirShard shard2;
  std::optional<Joiner> joiner;
  std::optional<Initiator> initiator;

  void SetUp() override {
    ASSERT_OK_AND_ASSIGN(joiner, Joiner::create(device.public_key(), kNow));
    ASSERT_NO_FATAL_FAILURE(split_with_shard3(Bytes(32, 0x33)));
  }

  void split_with_shard3(ByteView shard3) {
    ASSERT_OK_AND_ASSIGN(auto shards, shamir::split_vmk_constrained_2of3(vmk.span(), shard3));
    shard1 = std::move(shards.first);
    shard2 = std::move(shards.second);
  }

  Stage1aInput stage1a_input() { return Stage1aInput{vmk.span(), kRef, bytes_of("credential"), 5}; }
  Stage1bInput stage1b_input() {
    return Stage1bInput{vmk.span(), shard1.data.span(), 4, kHandover};
  }

  // The initiator scans the joiner's QR code at `now`.
  void scan(std::uint64_t now = kNow) {
    ASSERT_OK_AND_ASSIGN(initiator, Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, now));
  }

  // Runs the ceremony up to the matched code.
  void through_code() {
    ASSERT_NO_FATAL_FAILURE(scan(kNow + 5));
    ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow + 5));
    ASSERT_OK_AND_ASSIGN(const Bytes reveal, joiner->receive_hello(hello, kNow + 6));
    ASSERT_OK_AND_ASSIGN(const JoinerIdentity identity,
                         initiator->receive_reveal(reveal, kNow + 7));
    EXPECT_EQ(identity.device_did, device.did().id);
    ASSERT_OK_AND_ASSIGN(const std::uint32_t code, joiner->code());
    ASSERT_OK_AND_ASSIGN(const CodeVerdict verdict, initiator->submit_code(code));
    ASSERT_EQ(verdict, CodeVerdict::Match);
  }

  void through_stage1a() {
    ASSERT_NO_FATAL_FAILURE(through_code());
    ASSERT_OK_AND_ASSIGN(const Bytes stage1a, initiator->seal_stage1a(backend, individual_signer,
                                                                      stage1a_input(), kNow + 10));
    ASSERT_OK_AND_ASSIGN(const Stage1aInfo info,
                         joiner->receive_stage1a(backend, stage1a, kNow + 11));
    EXPECT_EQ(info.individual_did, individual.did().id);
    EXPECT_EQ(info.individual_ref, kRef);
    EXPECT_EQ(info.key_epoch, 5u);
    EXPECT_EQ(info.issued_at, kNow + 10);
    EXPECT_EQ(info.initiator_device_did, kInitiatorDid);
  }

  void through_factor() {
    ASSERT_NO_FATAL_FAILURE(through_stage1a());
    ASSERT_OK(joiner->confirm_server_identity(kRef, individual.did().id));
    ASSERT_OK_AND_ASSIGN(const Bytes factor,
                         joiner->prove_factor_with_shard2(backend, shard2.data.span(), kNow + 12));
    ASSERT_OK_AND_ASSIGN(
        const std::uint8_t factor_index,
        initiator->receive_factor(backend, factor, vmk.span(), shard1.data.span(), kNow + 13));
    ASSERT_EQ(factor_index, 2);
  }

  void through_stage1b() {
    ASSERT_NO_FATAL_FAILURE(through_factor());
    ASSERT_OK_AND_ASSIGN(const Bytes stage1b, initiator->seal_stage1b(backend, individual_signer,
                                                                      stage1b_input(), kNow + 14));
    ASSERT_OK_AND_ASSIGN(const Stage1bOutcome outcome,
                         joiner->receive_stage1b(backend, device_signer, stage1b, kNow + 15));
    EXPECT_EQ(outcome.shard_index, 4);
    EXPECT_EQ(outcome.handover_record_id, kHandover);
    ASSERT_OK(initiator->receive_proof(backend, outcome.proof_message, kNow + 16));
  }

  DidResult<DeviceAttestation> writer_attestation(DeviceRole role = DeviceRole::Writer) {
    return endorse_device(individual, device.did().id, device.public_key(), role);
  }

  // A signed revocation list naming the given devices, as JSON bytes.
  RevocationListResult<Bytes> revocation_json(const std::vector<std::string>& devices,
                                              VerifiedRevocationList* verified = nullptr) {
    VerifiedRevocationList list = VerifiedRevocationList::empty(individual.did().id);
    RevocationListWire wire;
    for (const auto& d : devices) {
      QM_TRY_ASSIGN(const SignedNextList next,
                    list.sign_next(individual, d, 3, std::string(64, 'e'), "2026-01-01T00:00:00Z"));
      wire = next.to_wire(individual.did());
      QM_TRY_ASSIGN(list, wire.verify(individual.did().id, individual.public_key()));
    }
    if (verified != nullptr) *verified = list;
    return bytes_of(wire.to_json());
  }
};

TEST_F(PairingCeremony, WholeCeremonyWithShard2) {
  EXPECT_EQ(joiner->advertised_tag().size(), 16u);
  ASSERT_NO_FATAL_FAILURE(through_stage1b());
  VerifiedRevocationList held;
  ASSERT_OK_AND_ASSIGN(const Bytes list, revocation_json({"did:zephrane:old-phone"}, &held));
  ASSERT_OK_AND_ASSIGN(const DeviceAttestation attestation, writer_attestation());
  ASSERT_OK_AND_ASSIGN(
      const Bytes stage2,
      initiator->seal_stage2(backend, attestation, std::string("grant"), list, &held, kNow + 17));
  ASSERT_OK_AND_ASSIGN(const JoinResult result, joiner->receive_stage2(backend, stage2, kNow + 18));
  EXPECT_TRUE(ct_equal(result.vmk.span(), vmk.span()));
  EXPECT_EQ(result.individual_did, individual.did().id);
  EXPECT_EQ(result.individual_public_key, individual.public_key());
  EXPECT_EQ(result.device_shard.index, 4);
  ASSERT_OK_AND_ASSIGN(const auto rebuilt,
                       shamir::combine_constrained(result.device_shard, shard1));
  EXPECT_TRUE(ct_equal(rebuilt.span(), vmk.span()));
  EXPECT_EQ(result.attach_grant, std::optional<std::string>("grant"));
  EXPECT_EQ(result.revocation_list, std::optional<Bytes>(list));
  EXPECT_EQ(result.handover_record_id, kHandover);
  EXPECT_EQ(result.attestation.device_did, device.did().id);
  EXPECT_EQ(result.attestation.role, DeviceRole::Writer);
  EXPECT_EQ(joiner->phase(), PairingPhase::AwaitingDone);

  ASSERT_OK_AND_ASSIGN(const Bytes done, joiner->finish(backend));
  EXPECT_EQ(joiner->phase(), PairingPhase::Joined);
  ASSERT_OK(initiator->receive_done(backend, done));
  EXPECT_EQ(initiator->phase(), PairingPhase::Joined);
  ASSERT_OK_AND_ASSIGN(const std::string consume,
                       initiator->handover_consume_payload("2026-01-01T00:00:00Z"));
  EXPECT_EQ(consume, "device_handover_consume:individual_did=" + individual.did().id +
                         "|handover_id=" + kHandover + "|device_did=" + device.did().id +
                         "|issued_at=2026-01-01T00:00:00Z");
  EXPECT_ERROR(initiator->handover_consume_payload("a|b"), Kind::InvalidInput,
               "invalid input: issued_at");

  // Finished machines still hand out the abort bytes and stay joined.
  EXPECT_EQ(joiner->abort(PairingAbortReason::Cancelled), (std::array<std::uint8_t, 3>{1, 15, 1}));
  EXPECT_EQ(joiner->phase(), PairingPhase::Joined);
  initiator->abort(PairingAbortReason::Cancelled);
  EXPECT_EQ(initiator->phase(), PairingPhase::Joined);
  EXPECT_ERROR_KIND(joiner->finish(backend), Kind::OutOfOrder);
}

TEST_F(PairingCeremony, WholeCeremonyWithRecoveryPhrase) {
  ASSERT_OK_AND_ASSIGN(const std::string phrase, generate_fresh_memory12());
  ASSERT_OK_AND_ASSIGN(individual, DidKeyPair::derive_individual_from_mnemonic(backend, phrase));
  ASSERT_OK_AND_ASSIGN(const auto seed, derive_mnemonic_seed(backend, phrase));
  ASSERT_NO_FATAL_FAILURE(
      split_with_shard3(derive_shard3_from_seed(seed.span(), individual.did().id).span()));
  ASSERT_NO_FATAL_FAILURE(through_stage1a());

  // A phrase of another Health ID is refused and the person may try again.
  ASSERT_OK_AND_ASSIGN(const std::string other_phrase, generate_fresh_memory12());
  EXPECT_ERROR_KIND(joiner->prove_factor_with_mnemonic(backend, other_phrase, kNow + 12),
                    Kind::IdentityMismatch);
  EXPECT_EQ(joiner->phase(), PairingPhase::AwaitingSecondFactor);

  ASSERT_OK_AND_ASSIGN(const Bytes factor,
                       joiner->prove_factor_with_mnemonic(backend, phrase, kNow + 12));
  ASSERT_OK_AND_ASSIGN(
      const std::uint8_t factor_index,
      initiator->receive_factor(backend, factor, vmk.span(), shard1.data.span(), kNow + 13));
  ASSERT_EQ(factor_index, 3);
  ASSERT_OK_AND_ASSIGN(const Bytes stage1b, initiator->seal_stage1b(backend, individual_signer,
                                                                    stage1b_input(), kNow + 14));
  ASSERT_OK_AND_ASSIGN(const Stage1bOutcome outcome,
                       joiner->receive_stage1b(backend, device_signer, stage1b, kNow + 15));
  ASSERT_OK(initiator->receive_proof(backend, outcome.proof_message, kNow + 16));
  ASSERT_OK_AND_ASSIGN(const DeviceAttestation attestation, writer_attestation());
  ASSERT_OK_AND_ASSIGN(
      const Bytes stage2,
      initiator->seal_stage2(backend, attestation, std::nullopt, std::nullopt, nullptr, kNow + 17));
  ASSERT_OK_AND_ASSIGN(const JoinResult result, joiner->receive_stage2(backend, stage2, kNow + 18));
  EXPECT_TRUE(ct_equal(result.vmk.span(), vmk.span()));
  EXPECT_FALSE(result.attach_grant.has_value());
  EXPECT_FALSE(result.revocation_list.has_value());
  ASSERT_OK_AND_ASSIGN(const Bytes done, joiner->finish(backend));
  ASSERT_OK(initiator->receive_done(backend, done));
}

TEST_F(PairingCeremony, CodeEntry) {
  ASSERT_NO_FATAL_FAILURE(scan());
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow));
  ASSERT_OK_AND_ASSIGN(const Bytes reveal, joiner->receive_hello(hello, kNow));
  ASSERT_OK(initiator->receive_reveal(reveal, kNow));
  ASSERT_OK_AND_ASSIGN(const std::uint32_t code, joiner->code());
  EXPECT_EQ(code_digits(code).size(), 6u);
  ASSERT_OK_AND_ASSIGN(CodeVerdict verdict, initiator->submit_code((code + 1) % 1000000));
  EXPECT_EQ(verdict, CodeVerdict::TryAgain);
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingCode);
  ASSERT_OK_AND_ASSIGN(verdict, initiator->submit_code(code));
  EXPECT_EQ(verdict, CodeVerdict::Match);
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingStage1a);
}

TEST_F(PairingCeremony, WrongCodeTwiceEndsTheCeremony) {
  ASSERT_NO_FATAL_FAILURE(scan());
  EXPECT_ERROR_KIND(initiator->submit_code(1), Kind::OutOfOrder);
  EXPECT_ERROR_KIND(joiner->code(), Kind::OutOfOrder);
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow));
  ASSERT_OK_AND_ASSIGN(const Bytes reveal, joiner->receive_hello(hello, kNow));
  ASSERT_OK(initiator->receive_reveal(reveal, kNow));
  ASSERT_OK_AND_ASSIGN(const std::uint32_t code, joiner->code());
  const std::uint32_t wrong = (code + 1) % 1000000;
  ASSERT_OK_AND_ASSIGN(const CodeVerdict verdict, initiator->submit_code(wrong));
  EXPECT_EQ(verdict, CodeVerdict::TryAgain);
  EXPECT_ERROR_KIND(initiator->submit_code(wrong), Kind::CodeMismatch);
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
  EXPECT_ERROR_KIND(initiator->submit_code(code), Kind::Aborted);
  EXPECT_ERROR_KIND(initiator->seal_stage1a(backend, individual_signer, stage1a_input(), kNow),
                    Kind::Aborted);
  // Ended before stage 1a: still Aborted, not a request to call in order.
  EXPECT_ERROR_KIND(
      initiator->receive_factor(backend, Bytes{1, 4}, vmk.span(), shard1.data.span(), kNow),
      Kind::Aborted);
  EXPECT_ERROR_KIND(initiator->handover_consume_payload("t"), Kind::OutOfOrder);
}

TEST_F(PairingCeremony, ReplayedMessagesEndTheReceiver) {
  ASSERT_NO_FATAL_FAILURE(scan());
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow));
  ASSERT_OK_AND_ASSIGN(const Bytes reveal, joiner->receive_hello(hello, kNow));
  ASSERT_OK(initiator->receive_reveal(reveal, kNow));
  ASSERT_OK_AND_ASSIGN(const std::uint32_t code, joiner->code());
  ASSERT_OK_AND_ASSIGN(const CodeVerdict verdict, initiator->submit_code(code));
  ASSERT_EQ(verdict, CodeVerdict::Match);
  ASSERT_OK_AND_ASSIGN(const Bytes stage1a,
                       initiator->seal_stage1a(backend, individual_signer, stage1a_input(), kNow));
  ASSERT_OK(joiner->receive_stage1a(backend, stage1a, kNow));

  // The joiner has moved past stage 1a: the same message again is refused.
  EXPECT_ERROR_KIND(joiner->receive_stage1a(backend, stage1a, kNow), Kind::UnexpectedMessage);
  EXPECT_EQ(joiner->phase(), PairingPhase::Aborted);
  // The initiator awaits the factor: a replayed reveal is refused.
  EXPECT_ERROR_KIND(initiator->receive_reveal(reveal, kNow), Kind::UnexpectedMessage);
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, ReportedMismatchEndsOnlyWhileAwaitingTheCode) {
  ASSERT_NO_FATAL_FAILURE(scan());
  initiator->report_mismatch();
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingHello);
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow));
  ASSERT_OK_AND_ASSIGN(const Bytes reveal, joiner->receive_hello(hello, kNow));
  ASSERT_OK(initiator->receive_reveal(reveal, kNow));
  initiator->report_mismatch();
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, ExpiredQrCode) {
  EXPECT_ERROR_KIND(Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, kNow + 301),
                    Kind::QrExpired);
  EXPECT_ERROR(Initiator::from_qr_text(joiner->qr_text(), "", kNow), Kind::InvalidInput,
               "invalid input: device DID must be 1..=128 bytes");
  EXPECT_ERROR_TEXT(Initiator::from_qr_text("garbage", std::string(129, 'd'), kNow),
                    "invalid input: device DID must be 1..=128 bytes");

  // The initiator scanned in time but says hello too late.
  ASSERT_NO_FATAL_FAILURE(scan(kNow + 299));
  ASSERT_OK_AND_ASSIGN(Initiator late,
                       Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, kNow + 299));
  EXPECT_OK(initiator->hello(kNow + 300));
  EXPECT_ERROR_KIND(late.hello(kNow + 301), Kind::QrExpired);
  EXPECT_EQ(late.phase(), PairingPhase::Aborted);

  // The joiner refuses a hello after its own expiry and ends.
  ASSERT_OK_AND_ASSIGN(Initiator fresh,
                       Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, kNow));
  ASSERT_OK_AND_ASSIGN(const Bytes hello, fresh.hello(kNow));
  EXPECT_ERROR_KIND(joiner->receive_hello(hello, kNow + 301), Kind::QrExpired);
  EXPECT_EQ(joiner->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, CeremonyDeadline) {
  ASSERT_NO_FATAL_FAILURE(through_code());
  EXPECT_ERROR_KIND(
      initiator->seal_stage1a(backend, individual_signer, stage1a_input(), kNow + 901),
      Kind::Expired);
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, OversizedMessageEndsTheReceiver) {
  ASSERT_NO_FATAL_FAILURE(scan());
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow));
  Bytes oversized = hello;
  oversized.resize(65537, 0);
  EXPECT_ERROR_KIND(joiner->receive_hello(oversized, kNow), Kind::MessageMalformed);
  EXPECT_EQ(joiner->phase(), PairingPhase::Aborted);
  // Even the well-formed hello is refused now.
  EXPECT_ERROR_KIND(joiner->receive_hello(hello, kNow), Kind::Aborted);
}

TEST_F(PairingCeremony, MalformedHelloAndReveal) {
  // An empty or a 129-byte Device DID field in the hello.
  for (std::size_t did_size : {std::size_t{0}, std::size_t{129}}) {
    ASSERT_OK_AND_ASSIGN(Joiner j, Joiner::create(device.public_key(), kNow));
    Bytes hello = {1, 1, 0, 0, 0, 32};
    hello.resize(hello.size() + 32, 9);
    hello.insert(hello.end(), {0, 0, 0, static_cast<std::uint8_t>(did_size)});
    hello.resize(hello.size() + did_size, 'd');
    EXPECT_ERROR_KIND(j.receive_hello(hello, kNow), Kind::MessageMalformed) << did_size;
    EXPECT_EQ(j.phase(), PairingPhase::Aborted);
  }
  // A 33-byte reveal, and a 32-byte reveal that does not open the commitment.
  for (std::size_t size : {std::size_t{33}, std::size_t{32}}) {
    ASSERT_OK_AND_ASSIGN(Initiator i,
                         Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, kNow));
    ASSERT_OK(i.hello(kNow));
    Bytes reveal = {1, 2, 0, 0, 0, static_cast<std::uint8_t>(size)};
    reveal.resize(reveal.size() + size, 0xAB);
    EXPECT_ERROR_KIND(i.receive_reveal(reveal, kNow),
                      size == 33 ? Kind::MessageMalformed : Kind::CommitmentMismatch);
    EXPECT_EQ(i.phase(), PairingPhase::Aborted);
  }
}

TEST_F(PairingCeremony, CancelledPeer) {
  ASSERT_NO_FATAL_FAILURE(scan());
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator->hello(kNow));
  ASSERT_OK(joiner->receive_hello(hello, kNow));
  const auto cancel = joiner->abort(PairingAbortReason::Cancelled);
  EXPECT_EQ(cancel, (std::array<std::uint8_t, 3>{0x01, 0x0F, 0x01}));
  EXPECT_EQ(joiner->phase(), PairingPhase::Aborted);
  EXPECT_ERROR_KIND(joiner->code(), Kind::OutOfOrder);
  auto result = initiator->receive_reveal(cancel, kNow);
  ASSERT_IS_ERROR(result);
  EXPECT_EQ(result.error(), PairingError::stopped(PairingAbortReason::Cancelled));
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, Stage1aArguments) {
  ASSERT_NO_FATAL_FAILURE(through_code());
  Stage1aInput input = stage1a_input();
  const Bytes short_vmk(31, 1);
  input.vmk = short_vmk;
  EXPECT_ERROR(initiator->seal_stage1a(backend, individual_signer, input, kNow), Kind::InvalidInput,
               "invalid input: VMK must be 32 bytes");
  input = stage1a_input();
  input.individual_ref = std::string(129, 'r');
  EXPECT_ERROR(initiator->seal_stage1a(backend, individual_signer, input, kNow), Kind::InvalidInput,
               "invalid input: individual ref must be 1..=128 bytes");
  input = stage1a_input();
  input.passkey_credential_id.assign(1024, 1);
  EXPECT_ERROR_TEXT(initiator->seal_stage1a(backend, individual_signer, input, kNow),
                    "invalid input: passkey credential id must be 1..=1023 bytes");
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingStage1a);
  // The joiner's own key cannot speak for the Health ID.
  EXPECT_ERROR_KIND(initiator->seal_stage1a(backend, device_signer, stage1a_input(), kNow),
                    Kind::IdentityMismatch);
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

// A signer that cannot sign, like a runtime without the key.
class FailingSigner final : public PairingSigner {
 public:
  explicit FailingSigner(Ed25519PublicKey key) : key_(key) {}
  Ed25519PublicKey public_key() const override { return key_; }
  PairingResult<Ed25519Signature> sign(ByteView) const override {
    return qm_base::make_unexpected(PairingError::invalid_input("Individual DID signature"));
  }

 private:
  Ed25519PublicKey key_;
};

TEST_F(PairingCeremony, SignerFailureIsPassedOnAndLeavesTheMachine) {
  ASSERT_NO_FATAL_FAILURE(through_code());
  FailingSigner failing(individual.public_key());
  EXPECT_ERROR_TEXT(initiator->seal_stage1a(backend, failing, stage1a_input(), kNow),
                    "invalid input: Individual DID signature");
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingStage1a);
}

TEST_F(PairingCeremony, JoinerSecondFactorRules) {
  ASSERT_NO_FATAL_FAILURE(through_stage1a());
  EXPECT_ERROR_KIND(joiner->prove_factor_with_shard2(backend, shard2.data.span(), kNow),
                    Kind::OutOfOrder);
  EXPECT_ERROR_KIND(joiner->confirm_server_identity("other-ref", individual.did().id),
                    Kind::IdentityMismatch);
  EXPECT_EQ(joiner->phase(), PairingPhase::AwaitingSecondFactor);
  ASSERT_OK(joiner->confirm_server_identity(kRef, individual.did().id));
  EXPECT_ERROR(joiner->prove_factor_with_shard2(backend, Bytes(16, 1), kNow), Kind::InvalidInput,
               "invalid input: Shard 2 must be 32 bytes");
  EXPECT_EQ(joiner->phase(), PairingPhase::AwaitingSecondFactor);
  // The signer check of stage 1b comes before the phase check.
  EXPECT_ERROR(joiner->receive_stage1b(backend, individual_signer, Bytes{1, 5}, kNow),
               Kind::InvalidInput, "invalid input: signer is not this device's Device DID key");
  EXPECT_EQ(joiner->phase(), PairingPhase::AwaitingSecondFactor);
}

TEST_F(PairingCeremony, InitiatorFactorChecks) {
  ASSERT_NO_FATAL_FAILURE(through_stage1a());
  ASSERT_OK(joiner->confirm_server_identity(kRef, individual.did().id));
  ASSERT_OK_AND_ASSIGN(const Bytes factor,
                       joiner->prove_factor_with_shard2(backend, shard2.data.span(), kNow));
  const Bytes other_vmk(32, 0x99);
  EXPECT_ERROR(initiator->receive_factor(backend, factor, other_vmk, shard1.data.span(), kNow),
               Kind::InvalidInput, "invalid input: VMK is not the one stage 1a named");
  EXPECT_ERROR(initiator->receive_factor(backend, factor, vmk.span(), Bytes(31, 0), kNow),
               Kind::InvalidInput, "invalid input: VMK and Shard 1 must be 32 bytes");
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingFactor);
  // Another Shard 1 expects another Shard 2: the proof does not match.
  const Bytes wrong_shard1(32, 0x44);
  EXPECT_ERROR_KIND(initiator->receive_factor(backend, factor, vmk.span(), wrong_shard1, kNow),
                    Kind::FactorInvalid);
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, Stage1bArguments) {
  ASSERT_NO_FATAL_FAILURE(through_factor());
  Stage1bInput input = stage1b_input();
  input.shard_index = 3;
  EXPECT_ERROR(initiator->seal_stage1b(backend, individual_signer, input, kNow), Kind::InvalidInput,
               "invalid input: shard index must be 4..=255");
  input = stage1b_input();
  input.handover_record_id.clear();
  EXPECT_ERROR(initiator->seal_stage1b(backend, individual_signer, input, kNow), Kind::InvalidInput,
               "invalid input: handover record id must be 1..=128 bytes");
  const DidKeyPair stranger = DidKeyPair::generate_individual();
  DidKeyPairSigner stranger_signer(stranger);
  EXPECT_ERROR(initiator->seal_stage1b(backend, stranger_signer, stage1b_input(), kNow),
               Kind::InvalidInput, "invalid input: signer is not the stage 1a Individual key");
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingStage1b);
}

TEST_F(PairingCeremony, ShardThatDoesNotRebuildTheVmk) {
  // The initiator checks the factor against one line but hands out a shard on
  // another: the joiner's combination does not give the stage-1a VMK.
  ASSERT_OK_AND_ASSIGN(auto other_line,
                       shamir::split_vmk_constrained_2of3(vmk.span(), Bytes(32, 0x55)));
  ASSERT_NO_FATAL_FAILURE(through_stage1a());
  ASSERT_OK(joiner->confirm_server_identity(kRef, individual.did().id));
  ASSERT_OK_AND_ASSIGN(const Bytes factor, joiner->prove_factor_with_shard2(
                                               backend, other_line.second.data.span(), kNow));
  ASSERT_OK(
      initiator->receive_factor(backend, factor, vmk.span(), other_line.first.data.span(), kNow));
  ASSERT_OK_AND_ASSIGN(const Bytes stage1b,
                       initiator->seal_stage1b(backend, individual_signer, stage1b_input(), kNow));
  EXPECT_ERROR_KIND(joiner->receive_stage1b(backend, device_signer, stage1b, kNow),
                    Kind::WrongSecondFactor);
  EXPECT_EQ(joiner->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, Stage2Content) {
  ASSERT_NO_FATAL_FAILURE(through_stage1b());
  auto seal = [&](const DeviceAttestation& a, const std::optional<Bytes>& list,
                  const VerifiedRevocationList* held) {
    return initiator->seal_stage2(backend, a, std::nullopt, list, held, kNow);
  };
  ASSERT_OK_AND_ASSIGN(const DeviceAttestation reader, writer_attestation(DeviceRole::Reader));
  EXPECT_ERROR_TEXT(seal(reader, std::nullopt, nullptr),
                    "invalid input: attestation does not endorse this joiner as a writer");

  ASSERT_OK_AND_ASSIGN(const DeviceAttestation writer, writer_attestation());
  VerifiedRevocationList v3;
  ASSERT_OK(revocation_json({"did:a", "did:b", "did:c"}, &v3));
  ASSERT_OK_AND_ASSIGN(const Bytes naming_the_joiner, revocation_json({device.did().id}));
  ASSERT_OK_AND_ASSIGN(const Bytes version1, revocation_json({"did:a"}));
  const struct {
    std::optional<Bytes> list;
    const VerifiedRevocationList* held;
    std::string refusal;
  } refused[] = {
      {std::nullopt, &v3, "a revocation list is required"},
      {naming_the_joiner, nullptr, "the joiner is on the revocation list"},
      {version1, &v3, "revocation list is older than or conflicts with the one held"},
      {bytes_of("{}"), nullptr, "revocation list does not verify"},
      {Bytes(49153, ' '), nullptr, "attach grant or revocation list too large"},
  };
  for (const auto& c : refused) {
    EXPECT_ERROR(seal(writer, c.list, c.held), Kind::InvalidInput, "invalid input: " + c.refusal);
  }
  EXPECT_EQ(initiator->phase(), PairingPhase::AwaitingStage2);

  const VerifiedRevocationList v0 = VerifiedRevocationList::empty(individual.did().id);
  ASSERT_OK_AND_ASSIGN(const Bytes stage2, seal(writer, Bytes{}, &v0));
  // A changed byte of the done message fails to open and ends the initiator.
  ASSERT_OK_AND_ASSIGN(const JoinResult result, joiner->receive_stage2(backend, stage2, kNow));
  EXPECT_FALSE(result.revocation_list.has_value());
  ASSERT_OK_AND_ASSIGN(Bytes done, joiner->finish(backend));
  done.back() ^= 1;
  EXPECT_ERROR_KIND(initiator->receive_done(backend, done), Kind::OpenFailed);
  EXPECT_EQ(initiator->phase(), PairingPhase::Aborted);
}

TEST_F(PairingCeremony, WeakDeviceKeyAndFreshQrCodes) {
  EXPECT_ERROR_KIND(Joiner::create(Ed25519PublicKey{1}, kNow), Kind::InvalidKey);
  ASSERT_OK_AND_ASSIGN(const Joiner other, Joiner::create(device.public_key(), kNow));
  EXPECT_EQ(joiner->qr_text().size(), 163u);
  EXPECT_EQ(joiner->payload().expires_at - joiner->payload().issued_at, 300u);
  EXPECT_NE(joiner->qr_text(), other.qr_text());
  EXPECT_EQ(joiner->device_did(), device.did().id);
  ASSERT_OK_AND_ASSIGN(Initiator i,
                       Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, kNow));
  EXPECT_EQ(i.advertised_tag(), joiner->advertised_tag());
  EXPECT_EQ(i.joiner_device_did(), device.did().id);
}

}  // namespace
}  // namespace qm_crypto::device_pairing
