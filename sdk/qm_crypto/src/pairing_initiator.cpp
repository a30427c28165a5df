// The pairing initiator's state machine.
#include "qm_crypto/pairing_initiator.h"

#include <qm_base/encoding.h>

#include "internal.h"
#include "pairing_internal.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/shamir.h"
#include "qm_crypto/vault_crypto.h"
#include "qm_crypto/vmk_proof.h"
#include "x25519.h"

namespace qm_crypto::device_pairing {
namespace {

using Kind = PairingError::Kind;
using qm_base::make_unexpected;

using detail::kFirstDeviceShardIndex;
using detail::kMaxAttachGrantBytes;
using detail::kMaxAttestationBytes;
using detail::kMaxCredentialIdBytes;
using detail::kMaxRefBytes;
using detail::kMaxRevocationListBytes;

bool is_32(ByteView bytes) { return bytes.size() == 32; }

// The share the constrained scheme gives index 2 or 3, from the VMK and
// Shard 1: VMK[i] xor index * (VMK[i] xor Shard1[i]) in GF(2^8) mod 0x11B.
SecretBytes expected_factor_share(ByteView vmk, ByteView shard1, std::uint8_t index) {
  SecretBytes share(vmk.size());
  for (std::size_t i = 0; i < vmk.size(); ++i) {
    const auto slope = static_cast<std::uint8_t>(vmk[i] ^ shard1[i]);
    share.data()[i] = static_cast<std::uint8_t>(vmk[i] ^ gf256::mul_11b(index, slope));
  }
  return share;
}

}  // namespace

PairingResult<Initiator> Initiator::from_qr_text(std::string_view qr_text,
                                                 std::string_view own_device_did, std::uint64_t now,
                                                 const qm_base::Env& env) {
  if (own_device_did.empty() || own_device_did.size() > kMaxDidBytes) {
    return make_unexpected(PairingError::length("device DID", kMaxDidBytes));
  }
  QM_TRY_ASSIGN(auto payload, QrPayload::from_text(qr_text));
  QM_TRY(payload.check_for_initiator(now));

  Initiator machine;
  machine.ephemeral_secret_ = qm_crypto::detail::x25519_generate_secret(env);
  machine.ephemeral_public_ = qm_crypto::detail::x25519_public_key(*machine.ephemeral_secret_);
  machine.payload_ = payload;
  machine.qr_form_ = payload.encode();
  machine.joiner_device_did_ = did_for_public_key(payload.device_public_key);
  machine.own_device_did_ = std::string(own_device_did);
  return machine;
}

std::string Initiator::advertised_tag() const {
  return device_pairing::advertised_tag(payload_.commitment);
}

void Initiator::end() {
  if (phase_ != PairingPhase::Joined) phase_ = PairingPhase::Aborted;
  ephemeral_secret_.reset();
  channel_.reset();
  code_ = 0;
}

PairingError Initiator::fail(PairingError error) {
  end();
  return error;
}

PairingResult<ByteView> Initiator::envelope(ByteView message, std::uint8_t expected_kind,
                                            PairingPhase expected_phase) {
  auto payload = check_envelope(phase_, message, expected_kind, expected_phase);
  if (!payload && payload.error().kind != Kind::Aborted) end();
  return payload;
}

bool Initiator::past_deadline(std::uint64_t now) const {
  return now > ceremony_deadline(payload_.issued_at);
}

PairingResult<void> Initiator::check_stage1a_vmk(ByteView vmk) const {
  if (!stage1a_) return make_unexpected(detail::phase_error(phase_));
  const auto proof_key = vmk_proof::vmk_proof_public_key(vmk);
  if (!proof_key) return make_unexpected(PairingError::invalid_input("VMK"));
  if (!ct_equal(*proof_key, stage1a_->vmk_proof_public_key)) {
    return make_unexpected(PairingError::invalid_input("VMK is not the one stage 1a named"));
  }
  return {};
}

PairingResult<Bytes> Initiator::hello(std::uint64_t now) {
  if (phase_ != PairingPhase::AwaitingHello) return make_unexpected(detail::phase_error(phase_));
  if (now > payload_.expires_at) return make_unexpected(fail(PairingError::of(Kind::QrExpired)));
  phase_ = PairingPhase::AwaitingReveal;
  Bytes message = {kProtocolVersion, kind::kHello};
  detail::append_lp(message, ephemeral_public_);
  detail::append_lp(message, own_device_did_);
  return message;
}

PairingResult<JoinerIdentity> Initiator::receive_reveal(ByteView message, std::uint64_t now) {
  QM_TRY_ASSIGN(const ByteView payload,
                envelope(message, kind::kReveal, PairingPhase::AwaitingReveal));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  detail::LpReader reader(payload);
  const auto reveal = reader.exact(32);
  if (!reveal || !reader.done())
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  if (!reveal_opens(*reveal, payload_.commitment)) {
    return make_unexpected(fail(PairingError::of(Kind::CommitmentMismatch)));
  }
  if (!ephemeral_secret_) return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));

  PairingChannel channel;
  const bool contributory = qm_crypto::detail::x25519_shared_secret(
      ephemeral_secret_->span(), payload_.ephemeral_public_key, channel.shared_secret.span());
  ephemeral_secret_.reset();
  if (!contributory) return make_unexpected(fail(PairingError::of(Kind::InvalidKey)));
  channel.transcript_hash = transcript(qr_form_, ephemeral_public_, own_device_did_, *reveal);
  code_ = code_for_transcript(channel.transcript_hash);
  channel_ = std::move(channel);
  phase_ = PairingPhase::AwaitingCode;
  return JoinerIdentity{joiner_device_did_, payload_.device_public_key};
}

PairingResult<CodeVerdict> Initiator::submit_code(std::uint32_t value) {
  if (phase_ != PairingPhase::AwaitingCode || !channel_)
    return make_unexpected(detail::phase_error(phase_));
  std::uint8_t entered[4];
  std::uint8_t expected[4];
  qm_crypto::detail::put_be32(entered, value);
  qm_crypto::detail::put_be32(expected, code_);
  if (ct_equal(ByteView(entered, 4), ByteView(expected, 4))) {
    phase_ = PairingPhase::AwaitingStage1a;
    return CodeVerdict::Match;
  }
  ++wrong_codes_;
  if (wrong_codes_ < 2) return CodeVerdict::TryAgain;
  return make_unexpected(fail(PairingError::of(Kind::CodeMismatch)));
}

void Initiator::report_mismatch() {
  if (phase_ == PairingPhase::AwaitingCode) end();
}

PairingResult<Bytes> Initiator::seal_stage1a(const VaultCryptoBackend& backend,
                                             const PairingSigner& signer, const Stage1aInput& input,
                                             std::uint64_t now) {
  if (phase_ != PairingPhase::AwaitingStage1a) return make_unexpected(detail::phase_error(phase_));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!is_32(input.vmk))
    return make_unexpected(PairingError::invalid_input("VMK must be 32 bytes"));
  if (input.individual_ref.empty() || input.individual_ref.size() > kMaxRefBytes) {
    return make_unexpected(PairingError::length("individual ref", kMaxRefBytes));
  }
  if (input.passkey_credential_id.empty() ||
      input.passkey_credential_id.size() > kMaxCredentialIdBytes) {
    return make_unexpected(
        PairingError::invalid_input("passkey credential id must be 1..=1023 bytes"));
  }
  const Ed25519PublicKey individual_key = signer.public_key();
  if (individual_key == payload_.device_public_key) {
    return make_unexpected(fail(PairingError::of(Kind::IdentityMismatch)));
  }
  const std::string individual_did = did_for_public_key(individual_key);
  const auto proof_key = vmk_proof::vmk_proof_public_key(input.vmk);
  if (!proof_key) return make_unexpected(PairingError::invalid_input("VMK"));
  if (!channel_) return make_unexpected(PairingError::of(Kind::OutOfOrder));

  Bytes body;
  detail::append_lp(body, individual_did);
  detail::append_lp(body, individual_key);
  detail::append_lp(body, input.individual_ref);
  detail::append_lp(body, input.passkey_credential_id);
  detail::append_lp_u64(body, input.key_epoch);
  detail::append_lp(body, *proof_key);
  detail::append_lp_u64(body, now);
  QM_TRY_ASSIGN(auto signature,
                signer.sign(stage_record(kStage1aLabel, channel_->transcript_hash, body)));
  Bytes plaintext;
  detail::append_lp(plaintext, body);
  detail::append_lp(plaintext, signature);
  QM_TRY_ASSIGN(auto message, seal_message(backend, *channel_, kind::kStage1a, plaintext));

  stage1a_ = Stage1aMemory{individual_did, *proof_key, individual_key};
  phase_ = PairingPhase::AwaitingFactor;
  return message;
}

PairingResult<std::uint8_t> Initiator::receive_factor(const VaultCryptoBackend& backend,
                                                      ByteView message, ByteView vmk,
                                                      ByteView shard1, std::uint64_t now) {
  if (!is_32(vmk) || !is_32(shard1)) {
    return make_unexpected(PairingError::invalid_input("VMK and Shard 1 must be 32 bytes"));
  }
  QM_TRY(check_stage1a_vmk(vmk));
  QM_TRY_ASSIGN(const ByteView payload,
                envelope(message, kind::kFactor, PairingPhase::AwaitingFactor));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!channel_) return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));
  QM_TRY_ASSIGN(auto plaintext, open_message(backend, *channel_, kind::kFactor, payload),
                failing());

  detail::LpReader reader(plaintext.span());
  const auto index = reader.exact(1);
  const auto device_did = reader.text(kMaxDidBytes);
  const auto proof = reader.exact(32);
  if (!index || !device_did || !proof || !reader.done()) {
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  }
  if (*device_did != joiner_device_did_)
    return make_unexpected(fail(PairingError::of(Kind::IdentityMismatch)));
  const std::uint8_t share_index = (*index)[0];
  if (share_index != 2 && share_index != 3)
    return make_unexpected(fail(PairingError::of(Kind::FactorInvalid)));

  const SecretBytes share = expected_factor_share(vmk, shard1, share_index);
  const Hash32 expected =
      factor_proof(share.span(), share_index, channel_->transcript_hash, joiner_device_did_);
  if (!ct_equal(expected, *proof))
    return make_unexpected(fail(PairingError::of(Kind::FactorInvalid)));

  factor_index_ = share_index;
  phase_ = PairingPhase::AwaitingStage1b;
  return share_index;
}

PairingResult<Bytes> Initiator::seal_stage1b(const VaultCryptoBackend& backend,
                                             const PairingSigner& signer, const Stage1bInput& input,
                                             std::uint64_t now) {
  if (phase_ != PairingPhase::AwaitingStage1b) return make_unexpected(detail::phase_error(phase_));
  if (!is_32(input.vmk) || !is_32(input.shard1)) {
    return make_unexpected(PairingError::invalid_input("VMK and Shard 1 must be 32 bytes"));
  }
  if (input.shard_index < kFirstDeviceShardIndex) {
    return make_unexpected(PairingError::invalid_input("shard index must be 4..=255"));
  }
  if (input.handover_record_id.empty() || input.handover_record_id.size() > kMaxRefBytes) {
    return make_unexpected(PairingError::length("handover record id", kMaxRefBytes));
  }
  QM_TRY(check_stage1a_vmk(input.vmk));
  if (signer.public_key() != stage1a_->individual_public_key) {
    return make_unexpected(
        PairingError::invalid_input("signer is not the stage 1a Individual key"));
  }
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  auto shard = shamir::derive_constrained_shard_at(input.vmk, input.shard1, input.shard_index);
  if (!shard) return make_unexpected(PairingError::invalid_input("shard derivation"));
  if (!channel_) return make_unexpected(PairingError::of(Kind::OutOfOrder));

  // The buffers that hold the shard are sized up front: a reallocation would
  // free a copy of it without wiping.
  SecretBytes body;
  {
    Bytes building;
    building.reserve(3 * 4 + 1 + shard->data.size() + input.handover_record_id.size());
    const std::uint8_t index_byte = input.shard_index;
    detail::append_lp(building, ByteView(&index_byte, 1));
    detail::append_lp(building, shard->data.span());
    detail::append_lp(building, input.handover_record_id);
    body = SecretBytes(ByteView(building));
    wipe(building);
  }
  Bytes record = stage_record(kStage1bLabel, channel_->transcript_hash, body.span());
  auto signature = signer.sign(record);
  wipe(record);  // it holds the shard
  QM_TRY(signature);
  SecretBytes plaintext;
  {
    Bytes building;
    building.reserve(2 * 4 + body.size() + signature->size());
    detail::append_lp(building, body.span());
    detail::append_lp(building, *signature);
    plaintext = SecretBytes(ByteView(building));
    wipe(building);
  }
  QM_TRY_ASSIGN(auto message, seal_message(backend, *channel_, kind::kStage1b, plaintext.span()));

  handover_record_id_ = input.handover_record_id;
  phase_ = PairingPhase::AwaitingProof;
  return message;
}

PairingResult<void> Initiator::receive_proof(const VaultCryptoBackend& backend, ByteView message,
                                             std::uint64_t now) {
  QM_TRY_ASSIGN(const ByteView payload,
                envelope(message, kind::kProof, PairingPhase::AwaitingProof));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!channel_ || !stage1a_)
    return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));
  QM_TRY_ASSIGN(auto plaintext, open_message(backend, *channel_, kind::kProof, payload), failing());
  detail::LpReader reader(plaintext.span());
  const auto device_did = reader.text(kMaxDidBytes);
  const auto proof_signature = reader.exact(64);
  const auto device_signature = reader.exact(64);
  if (!device_did || !proof_signature || !device_signature || !reader.done()) {
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  }
  if (*device_did != joiner_device_did_)
    return make_unexpected(fail(PairingError::of(Kind::IdentityMismatch)));

  const auto proof_ok = vmk_proof::vmk_proof_verify(
      stage1a_->vmk_proof_public_key, proof_record(channel_->transcript_hash, *device_did),
      *proof_signature);
  const bool device_ok = qm_crypto::detail::ed25519_verify_strict(
      *device_signature, payload_.device_public_key, device_record(channel_->transcript_hash));
  if (!(proof_ok && *proof_ok) || !device_ok)
    return make_unexpected(fail(PairingError::of(Kind::ProofInvalid)));
  phase_ = PairingPhase::AwaitingStage2;
  return {};
}

PairingResult<Bytes> Initiator::seal_stage2(const VaultCryptoBackend& backend,
                                            const DeviceAttestation& attestation,
                                            const std::optional<std::string>& attach_grant,
                                            const std::optional<Bytes>& revocation_list,
                                            const VerifiedRevocationList* held, std::uint64_t now) {
  if (phase_ != PairingPhase::AwaitingStage2) return make_unexpected(detail::phase_error(phase_));
  if (!stage1a_) return make_unexpected(PairingError::of(Kind::OutOfOrder));

  const auto verified = attestation.verify(stage1a_->individual_public_key);
  // The joiner refuses an attestation of another class, so it is refused here
  // before anything is sent.
  if (!(verified && *verified) || attestation.individual_did != stage1a_->individual_did ||
      attestation.device_did != joiner_device_did_ ||
      attestation.device_public_key != qm_base::hex_encode(payload_.device_public_key) ||
      attestation.device_class != DidSubjectClass::Device ||
      attestation.role != DeviceRole::Writer) {
    return make_unexpected(
        PairingError::invalid_input("attestation does not endorse this joiner as a writer"));
  }
  if ((attach_grant && attach_grant->size() > kMaxAttachGrantBytes) ||
      (revocation_list && revocation_list->size() > kMaxRevocationListBytes)) {
    return make_unexpected(
        PairingError::invalid_input("attach grant or revocation list too large"));
  }
  const bool has_list = revocation_list && !revocation_list->empty();
  if (!has_list) {
    if (held != nullptr && held->version != 0) {
      return make_unexpected(PairingError::invalid_input("a revocation list is required"));
    }
  } else {
    const std::string_view text(reinterpret_cast<const char*>(revocation_list->data()),
                                revocation_list->size());
    auto wire = RevocationListWire::from_json(text);
    if (!wire)
      return make_unexpected(PairingError::invalid_input("revocation list does not verify"));
    auto list = wire->verify(stage1a_->individual_did, stage1a_->individual_public_key);
    if (!list)
      return make_unexpected(PairingError::invalid_input("revocation list does not verify"));
    if (!list->supersedes(held)) {
      return make_unexpected(PairingError::invalid_input(
          "revocation list is older than or conflicts with the one held"));
    }
    if (list->contains(joiner_device_did_)) {
      return make_unexpected(PairingError::invalid_input("the joiner is on the revocation list"));
    }
  }
  const std::string attestation_json = attestation.to_json();
  if (attestation_json.size() > kMaxAttestationBytes) {
    return make_unexpected(PairingError::invalid_input("attestation too large"));
  }
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!channel_) return make_unexpected(PairingError::of(Kind::OutOfOrder));

  Bytes plaintext;
  detail::append_lp(plaintext, attestation_json);
  detail::append_lp(plaintext, attach_grant ? std::string_view(*attach_grant) : std::string_view());
  detail::append_lp(plaintext, has_list ? ByteView(*revocation_list) : ByteView());
  QM_TRY_ASSIGN(auto message, seal_message(backend, *channel_, kind::kStage2, plaintext));

  stage2_hash_ = hash_sha256_bytes(message);
  sent_attestation_ = attestation;
  phase_ = PairingPhase::AwaitingDone;
  return message;
}

PairingResult<void> Initiator::receive_done(const VaultCryptoBackend& backend, ByteView message) {
  QM_TRY_ASSIGN(const ByteView payload, envelope(message, kind::kDone, PairingPhase::AwaitingDone));
  if (!channel_ || !stage2_hash_)
    return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));
  auto plaintext = open_message(backend, *channel_, kind::kDone, payload);
  if (!plaintext || !ct_equal(plaintext->span(), *stage2_hash_)) {
    return make_unexpected(fail(PairingError::of(Kind::OpenFailed)));
  }
  phase_ = PairingPhase::Joined;
  channel_.reset();
  code_ = 0;
  return {};
}

PairingResult<std::string> Initiator::handover_consume_payload(std::string_view issued_at) const {
  if (phase_ != PairingPhase::Joined || !stage1a_ || !handover_record_id_) {
    return make_unexpected(PairingError::of(Kind::OutOfOrder));
  }
  if (issued_at.empty() || issued_at.find('|') != std::string_view::npos) {
    return make_unexpected(PairingError::invalid_input("issued_at"));
  }
  std::string out = "device_handover_consume:individual_did=";
  out.append(stage1a_->individual_did).append("|handover_id=").append(*handover_record_id_);
  out.append("|device_did=").append(joiner_device_did_).append("|issued_at=").append(issued_at);
  return out;
}

std::array<std::uint8_t, 3> Initiator::abort(PairingAbortReason reason) {
  end();
  return abort_message(reason);
}

}  // namespace qm_crypto::device_pairing
