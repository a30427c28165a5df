// The pairing joiner: the state machine of the device being added to a
// Health ID.
//
// It creates the QR code, answers the initiator's hello with the reveal,
// shows the comparison code, learns from stage 1a which Health ID adds it,
// proves a second factor of that Health ID (Shard 2 from the person's
// account, or the recovery phrase), rebuilds the VMK from the stage-1b shard
// and that factor, proves it holds the VMK and its Device DID key, checks the
// stage-2 attestation and revocation list and confirms with the done message.
//
//   AwaitingHello --receive_hello--> AwaitingStage1a --receive_stage1a-->
//   AwaitingSecondFactor --prove_factor_with_shard2 (after
//   confirm_server_identity) or prove_factor_with_mnemonic--> AwaitingStage1b
//   --receive_stage1b--> AwaitingStage2 --receive_stage2--> AwaitingDone
//   --finish--> Joined
// Any phase but Joined ends in Aborted through abort(), the deadline, an
// expired QR code at the hello, or a bad message from the peer. Argument
// errors, identity errors of confirm_server_identity and
// prove_factor_with_mnemonic, and phase errors leave the machine as it was.
//
// Every secret it holds (ephemeral secret, reveal, channel, factor share,
// device shard, VMK) is wiped when the machine ends, when finish succeeds and
// when the object is destroyed.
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
#include "qm_crypto/shamir.h"

namespace qm_crypto::device_pairing {

// What stage 1a tells the joiner about the Health ID adding it.
struct Stage1aInfo {
  std::string individual_did;
  Ed25519PublicKey individual_public_key{};
  std::string individual_ref;
  Bytes passkey_credential_id;
  std::uint64_t key_epoch = 0;
  Ed25519PublicKey vmk_proof_public_key{};
  std::uint64_t issued_at = 0;       // the initiator's clock when it sealed stage 1a
  std::string initiator_device_did;  // from the hello; empty when none
  bool operator==(const Stage1aInfo&) const = default;
};

// A Shamir share whose data is wiped when it is dropped.
using ZeroizingShard = ShamirShard;

// What receive_stage1b returns.
struct Stage1bOutcome {
  Bytes proof_message;
  std::uint8_t shard_index = 0;
  std::string handover_record_id;
};

// Everything the application needs to install the Health ID. The VMK and the
// shard data are wiped when it is dropped. Move-only.
struct JoinResult {
  std::string individual_did;
  Ed25519PublicKey individual_public_key{};
  DeviceAttestation attestation;
  SecretBytes vmk;              // 32 bytes
  ZeroizingShard device_shard;  // index 4..255, 32 bytes of data
  std::optional<std::string> attach_grant;
  std::optional<Bytes> revocation_list;  // the JSON exactly as received
  std::string handover_record_id;        // empty when none was received
};

class Joiner {
 public:
  // Creates the machine at `now` for this device's Device DID key. Errors:
  // InvalidKey for a weak device key.
  // The ephemeral key and the reveal come from the environment (a failing
  // source is a ProgrammingError).
  static PairingResult<Joiner> create(const Ed25519PublicKey& device_public_key, std::uint64_t now,
                                      const qm_base::Env& env = qm_base::Env::system());

  Joiner(Joiner&&) noexcept = default;
  Joiner& operator=(Joiner&&) noexcept = default;
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;
  ~Joiner() = default;

  PairingPhase phase() const { return phase_; }
  const QrPayload& payload() const { return payload_; }
  const std::array<std::uint8_t, kQrPayloadSize>& qr_form() const { return qr_form_; }
  const std::string& device_did() const { return device_did_; }
  // The QR text to show ("ZPPQ1..."); valid for 300 seconds.
  std::string qr_text() const { return payload_.to_text(); }
  std::string advertised_tag() const;

  // Takes the hello and returns the reveal message.
  PairingResult<Bytes> receive_hello(ByteView message, std::uint64_t now);
  // The comparison code once a channel exists, else OutOfOrder.
  PairingResult<std::uint32_t> code() const;
  // Opens and checks stage 1a.
  PairingResult<Stage1aInfo> receive_stage1a(const VaultCryptoBackend& backend, ByteView message,
                                             std::uint64_t now);
  // Records whether the account this device is signed in to is the one stage
  // 1a named; IdentityMismatch otherwise (the machine goes on).
  PairingResult<void> confirm_server_identity(std::string_view individual_ref,
                                              std::string_view individual_did);
  // The factor message proving Shard 2 (requires a confirmed server identity).
  PairingResult<Bytes> prove_factor_with_shard2(const VaultCryptoBackend& backend, ByteView shard2,
                                                std::uint64_t now);
  // The factor message proving Shard 3 derived from the recovery phrase. A
  // phrase of another Health ID gives IdentityMismatch; the person may retry.
  PairingResult<Bytes> prove_factor_with_mnemonic(const VaultCryptoBackend& backend,
                                                  std::string_view phrase, std::uint64_t now);
  // Rebuilds the VMK from the stage-1b shard and the factor, and returns the
  // proof message. `signer` must hold this device's Device DID key.
  PairingResult<Stage1bOutcome> receive_stage1b(const VaultCryptoBackend& backend,
                                                const PairingSigner& signer, ByteView message,
                                                std::uint64_t now);
  // Checks stage 2 and hands over the result.
  PairingResult<JoinResult> receive_stage2(const VaultCryptoBackend& backend, ByteView message,
                                           std::uint64_t now);
  // The done message.
  PairingResult<Bytes> finish(const VaultCryptoBackend& backend);
  // Ends the machine (unless Joined) and returns the abort message for the peer.
  std::array<std::uint8_t, 3> abort(PairingAbortReason reason);

 private:
  Joiner() = default;
  void end();
  PairingError fail(PairingError error);
  // fail() as a mapping for QM_TRY.
  auto failing() {
    return [this](PairingError error) { return fail(std::move(error)); };
  }
  bool past_deadline(std::uint64_t now) const;
  PairingResult<ByteView> envelope(ByteView message, std::uint8_t expected_kind,
                                   PairingPhase expected_phase);
  // The factor step shared by both factor paths; takes the share.
  PairingResult<Bytes> send_factor(const VaultCryptoBackend& backend, ZeroizingShard share,
                                   std::uint64_t now);

  Ed25519PublicKey device_public_key_{};
  std::string device_did_;
  QrPayload payload_;
  std::array<std::uint8_t, kQrPayloadSize> qr_form_{};
  std::optional<qm_base::SecretArray<32>> ephemeral_secret_;
  std::optional<qm_base::SecretArray<32>> reveal_;
  std::optional<std::string> initiator_device_did_;
  std::optional<PairingChannel> channel_;
  std::uint32_t code_ = 0;
  std::optional<Stage1aInfo> stage1a_;
  bool server_identity_confirmed_ = false;
  std::optional<ZeroizingShard> factor_share_;
  std::optional<ZeroizingShard> device_shard_;
  std::optional<std::string> handover_record_id_;
  std::optional<SecretBytes> vmk_;
  std::optional<Hash32> stage2_hash_;
  PairingPhase phase_ = PairingPhase::AwaitingHello;
};

}  // namespace qm_crypto::device_pairing
