// The pairing initiator: the state machine of the device that already holds
// the Health ID (its VMK, Shard 1 and the Individual DID key) and adds a new
// device.
//
// It starts from the joiner's QR text, agrees a channel and lets the person
// compare the code, then hands the joiner in three sealed stages: who the
// Health ID is (stage 1a), a Shamir shard of the VMK made for the joiner, once
// the joiner has proved a second factor (stage 1b), and a writer attestation
// with the current revocation list (stage 2). It ends when the joiner confirms
// stage 2.
//
//   AwaitingHello --hello--> AwaitingReveal --receive_reveal--> AwaitingCode
//   --submit_code(match)--> AwaitingStage1a --seal_stage1a--> AwaitingFactor
//   --receive_factor--> AwaitingStage1b --seal_stage1b--> AwaitingProof
//   --receive_proof--> AwaitingStage2 --seal_stage2--> AwaitingDone
//   --receive_done--> Joined
// Any phase but Joined ends in Aborted through abort(), report_mismatch(), a
// second wrong code, the ceremony deadline or a bad message from the peer.
// Caller-argument errors (InvalidInput, OutOfOrder) leave the machine as it
// was, so the caller may correct the argument and repeat the step.
//
// The VMK and Shard 1 are never stored: each step that needs them takes them.
// The ephemeral and shared secrets are wiped when the machine ends, when
// receive_done succeeds, and when the object is destroyed.
//
// Thread-safety: one thread at a time (the interface object holds a lock).
#pragma once

#include <qm_base/env.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_crypto/attestation.h"
#include "qm_crypto/pairing.h"
#include "qm_crypto/revocation_list.h"

namespace qm_crypto::device_pairing {

// The person's code entry: equal codes, or one more try.
enum class CodeVerdict : std::uint8_t { Match = 0, TryAgain = 1 };

struct Stage1aInput {
  ByteView vmk;                 // must be 32 bytes
  std::string individual_ref;   // 1..128 bytes
  Bytes passkey_credential_id;  // 1..1023 bytes
  std::uint64_t key_epoch = 0;  // the vault's current key epoch
};

struct Stage1bInput {
  ByteView vmk;                    // must be 32 bytes
  ByteView shard1;                 // must be 32 bytes
  std::uint8_t shard_index = 0;    // 4..255, the joiner's share index
  std::string handover_record_id;  // 1..128 bytes
};

// What receive_reveal tells about the joiner.
struct JoinerIdentity {
  std::string device_did;
  Ed25519PublicKey device_public_key{};
};

class Initiator {
 public:
  // Scans the QR text at `now`. Errors: InvalidInput (own Device DID not
  // 1..128 bytes, checked first), the QR errors of from_text and
  // check_for_initiator.
  // The ephemeral key comes from the environment (a failing source is a
  // ProgrammingError).
  static PairingResult<Initiator> from_qr_text(std::string_view qr_text,
                                               std::string_view own_device_did, std::uint64_t now,
                                               const qm_base::Env& env = qm_base::Env::system());

  Initiator(Initiator&&) noexcept = default;
  Initiator& operator=(Initiator&&) noexcept = default;
  Initiator(const Initiator&) = delete;
  Initiator& operator=(const Initiator&) = delete;
  ~Initiator() = default;

  PairingPhase phase() const { return phase_; }
  const QrPayload& payload() const { return payload_; }
  const std::string& joiner_device_did() const { return joiner_device_did_; }
  const Ed25519PublicKey& joiner_device_public_key() const { return payload_.device_public_key; }
  // The tag of the scanned commitment.
  std::string advertised_tag() const;

  // The hello message. Ends the machine with QrExpired after expires_at.
  PairingResult<Bytes> hello(std::uint64_t now);
  // Takes the reveal, checks the commitment and agrees the channel.
  PairingResult<JoinerIdentity> receive_reveal(ByteView message, std::uint64_t now);
  // Compares the person's code in constant time: Match, TryAgain after the
  // first wrong value, CodeMismatch (machine ended) after the second.
  PairingResult<CodeVerdict> submit_code(std::uint32_t value);
  // The person said the codes differ: ends the machine in AwaitingCode only.
  void report_mismatch();
  // Seals stage 1a, signed by the Individual key held by `signer`.
  PairingResult<Bytes> seal_stage1a(const VaultCryptoBackend& backend, const PairingSigner& signer,
                                    const Stage1aInput& input, std::uint64_t now);
  // Checks the joiner's factor proof against the share its index names.
  // Returns the factor share index (2 or 3).
  PairingResult<std::uint8_t> receive_factor(const VaultCryptoBackend& backend, ByteView message,
                                             ByteView vmk, ByteView shard1, std::uint64_t now);
  // Seals stage 1b: the joiner's device shard, signed by the Individual key.
  PairingResult<Bytes> seal_stage1b(const VaultCryptoBackend& backend, const PairingSigner& signer,
                                    const Stage1bInput& input, std::uint64_t now);
  // Checks the joiner's VMK proof and device signature.
  PairingResult<void> receive_proof(const VaultCryptoBackend& backend, ByteView message,
                                    std::uint64_t now);
  // Seals stage 2: the writer attestation, an optional attach grant and the
  // revocation list (JSON, passed on byte for byte), which must verify and
  // supersede `held` (the list this device holds).
  PairingResult<Bytes> seal_stage2(const VaultCryptoBackend& backend,
                                   const DeviceAttestation& attestation,
                                   const std::optional<std::string>& attach_grant,
                                   const std::optional<Bytes>& revocation_list,
                                   const VerifiedRevocationList* held, std::uint64_t now);
  // Takes the joiner's confirmation of stage 2. Does not check the deadline.
  PairingResult<void> receive_done(const VaultCryptoBackend& backend, ByteView message);
  // The text that tells the vault service to consume the handover record:
  // "device_handover_consume:individual_did=...|handover_id=...|device_did=...|issued_at=...".
  PairingResult<std::string> handover_consume_payload(std::string_view issued_at) const;
  // Ends the machine (unless Joined) and returns the abort message for the peer.
  std::array<std::uint8_t, 3> abort(PairingAbortReason reason);

 private:
  Initiator() = default;
  // Phase Aborted unless Joined; every secret wiped.
  void end();
  // Ends the machine with `error` and returns it.
  PairingError fail(PairingError error);
  // fail() as a mapping for QM_TRY.
  auto failing() {
    return [this](PairingError error) { return fail(std::move(error)); };
  }
  // The envelope check; a failure other than Aborted ends the machine.
  PairingResult<ByteView> envelope(ByteView message, std::uint8_t expected_kind,
                                   PairingPhase expected_phase);
  bool past_deadline(std::uint64_t now) const;
  // The VMK check shared by receive_factor and seal_stage1b.
  PairingResult<void> check_stage1a_vmk(ByteView vmk) const;

  struct Stage1aMemory {
    std::string individual_did;
    Ed25519PublicKey vmk_proof_public_key{};
    Ed25519PublicKey individual_public_key{};
  };

  QrPayload payload_;
  std::array<std::uint8_t, kQrPayloadSize> qr_form_{};
  std::string joiner_device_did_;
  std::string own_device_did_;
  std::optional<qm_base::SecretArray<32>> ephemeral_secret_;
  X25519PublicKey ephemeral_public_{};
  std::optional<PairingChannel> channel_;
  std::uint32_t code_ = 0;
  std::uint8_t wrong_codes_ = 0;
  std::optional<Stage1aMemory> stage1a_;
  std::optional<std::uint8_t> factor_index_;
  std::optional<std::string> handover_record_id_;
  std::optional<DeviceAttestation> sent_attestation_;
  std::optional<Hash32> stage2_hash_;
  PairingPhase phase_ = PairingPhase::AwaitingHello;
};

}  // namespace qm_crypto::device_pairing
