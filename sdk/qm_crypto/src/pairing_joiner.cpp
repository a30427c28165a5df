// The pairing joiner's state machine.
#include "qm_crypto/pairing_joiner.h"

#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include "internal.h"
#include "pairing_internal.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/labels.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/revocation_list.h"
#include "qm_crypto/shard_protection.h"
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
using detail::kMaxStageBodyBytes;
constexpr std::uint8_t kShard2Index = 2;
constexpr std::uint8_t kShard3Index = 3;

Ed25519PublicKey to_key(ByteView bytes) {
  Ed25519PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<Stage1aInfo> parse_stage1a_body(ByteView body) {
  detail::LpReader reader(body);
  const auto did = reader.text(kMaxDidBytes);
  const auto individual_key = reader.exact(32);
  const auto individual_ref = reader.text(kMaxRefBytes);
  const auto credential = reader.field(1, kMaxCredentialIdBytes);
  const auto epoch = reader.u64();
  const auto proof_key = reader.exact(32);
  const auto issued_at = reader.u64();
  if (!did || !individual_key || !individual_ref || !credential || !epoch || !proof_key ||
      !issued_at || !reader.done()) {
    return std::nullopt;
  }
  Stage1aInfo info;
  info.individual_did = std::string(*did);
  info.individual_public_key = to_key(*individual_key);
  info.individual_ref = std::string(*individual_ref);
  info.passkey_credential_id.assign(credential->begin(), credential->end());
  info.key_epoch = *epoch;
  info.vmk_proof_public_key = to_key(*proof_key);
  info.issued_at = *issued_at;
  return info;
}

}  // namespace

PairingResult<Joiner> Joiner::create(const Ed25519PublicKey& device_public_key, std::uint64_t now,
                                     const qm_base::Env& env) {
  if (is_weak_public_key(device_public_key))
    return make_unexpected(PairingError::of(Kind::InvalidKey));
  Joiner machine;
  machine.ephemeral_secret_ = qm_crypto::detail::x25519_generate_secret(env);
  machine.reveal_.emplace();
  qm_crypto::detail::os_random(env, machine.reveal_->span());

  Hash32 reveal{};
  std::copy(machine.reveal_->data(), machine.reveal_->data() + 32, reveal.begin());
  machine.payload_.ephemeral_public_key =
      qm_crypto::detail::x25519_public_key(*machine.ephemeral_secret_);
  machine.payload_.commitment = commitment(reveal);
  wipe(std::span<std::uint8_t>(reveal));
  machine.payload_.device_public_key = device_public_key;
  machine.payload_.issued_at = now;
  std::uint64_t expires_at = 0;
  if (__builtin_add_overflow(now, kQrLifetimeSeconds, &expires_at)) expires_at = UINT64_MAX;
  machine.payload_.expires_at = expires_at;
  machine.payload_.ceremony = kCeremonyDeviceAdd;
  machine.qr_form_ = machine.payload_.encode();
  machine.device_public_key_ = device_public_key;
  machine.device_did_ = did_for_public_key(device_public_key);
  return machine;
}

std::string Joiner::advertised_tag() const {
  return device_pairing::advertised_tag(payload_.commitment);
}

void Joiner::end() {
  if (phase_ != PairingPhase::Joined) phase_ = PairingPhase::Aborted;
  ephemeral_secret_.reset();
  reveal_.reset();
  channel_.reset();
  factor_share_.reset();
  device_shard_.reset();
  vmk_.reset();
  code_ = 0;
}

PairingError Joiner::fail(PairingError error) {
  end();
  return error;
}

bool Joiner::past_deadline(std::uint64_t now) const {
  return now > ceremony_deadline(payload_.issued_at);
}

PairingResult<ByteView> Joiner::envelope(ByteView message, std::uint8_t expected_kind,
                                         PairingPhase expected_phase) {
  auto payload = check_envelope(phase_, message, expected_kind, expected_phase);
  if (!payload && payload.error().kind != Kind::Aborted) end();
  return payload;
}

PairingResult<Bytes> Joiner::receive_hello(ByteView message, std::uint64_t now) {
  QM_TRY_ASSIGN(auto payload, envelope(message, kind::kHello, PairingPhase::AwaitingHello));
  if (now > payload_.expires_at) return make_unexpected(fail(PairingError::of(Kind::QrExpired)));
  detail::LpReader reader(payload);
  const auto initiator_key = reader.exact(32);
  const auto initiator_did = reader.text(kMaxDidBytes);
  if (!initiator_key || !initiator_did || !reader.done()) {
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  }
  if (!ephemeral_secret_ || !reveal_)
    return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));

  PairingChannel channel;
  const bool contributory = qm_crypto::detail::x25519_shared_secret(
      ephemeral_secret_->span(), *initiator_key, channel.shared_secret.span());
  ephemeral_secret_.reset();
  if (!contributory) return make_unexpected(fail(PairingError::of(Kind::InvalidKey)));
  X25519PublicKey initiator_public{};
  std::copy(initiator_key->begin(), initiator_key->end(), initiator_public.begin());
  channel.transcript_hash = transcript(qr_form_, initiator_public, *initiator_did, reveal_->span());
  code_ = code_for_transcript(channel.transcript_hash);

  Bytes reply = {kProtocolVersion, kind::kReveal};
  detail::append_lp(reply, reveal_->span());
  channel_ = std::move(channel);
  initiator_device_did_ = std::string(*initiator_did);
  reveal_.reset();
  phase_ = PairingPhase::AwaitingStage1a;
  return reply;
}

PairingResult<std::uint32_t> Joiner::code() const {
  if (!channel_) return make_unexpected(PairingError::of(Kind::OutOfOrder));
  return code_;
}

PairingResult<Stage1aInfo> Joiner::receive_stage1a(const VaultCryptoBackend& backend,
                                                   ByteView message, std::uint64_t now) {
  QM_TRY_ASSIGN(auto payload, envelope(message, kind::kStage1a, PairingPhase::AwaitingStage1a));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!channel_) return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));
  QM_TRY_ASSIGN(auto plaintext, open_message(backend, *channel_, kind::kStage1a, payload),
                failing());
  detail::LpReader reader(plaintext.span());
  const auto body = reader.field(1, kMaxStageBodyBytes);
  const auto signature = reader.exact(64);
  if (!body || !signature || !reader.done())
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  auto info = parse_stage1a_body(*body);
  if (!info) return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));

  if (is_weak_public_key(info->individual_public_key) ||
      is_weak_public_key(info->vmk_proof_public_key)) {
    return make_unexpected(fail(PairingError::of(Kind::InvalidKey)));
  }
  if (info->individual_public_key == device_public_key_ ||
      did_for_public_key(info->individual_public_key) != info->individual_did) {
    return make_unexpected(fail(PairingError::of(Kind::IdentityMismatch)));
  }
  if (!qm_crypto::detail::ed25519_verify_strict(
          *signature, info->individual_public_key,
          stage_record(kStage1aLabel, channel_->transcript_hash, *body))) {
    return make_unexpected(fail(PairingError::of(Kind::SignatureInvalid)));
  }
  info->initiator_device_did = initiator_device_did_.value_or(std::string());
  stage1a_ = *info;
  phase_ = PairingPhase::AwaitingSecondFactor;
  return std::move(*info);
}

PairingResult<void> Joiner::confirm_server_identity(std::string_view individual_ref,
                                                    std::string_view individual_did) {
  if (phase_ != PairingPhase::AwaitingSecondFactor || !stage1a_) {
    return make_unexpected(detail::phase_error(phase_));
  }
  if (individual_ref == stage1a_->individual_ref && individual_did == stage1a_->individual_did) {
    server_identity_confirmed_ = true;
    return {};
  }
  server_identity_confirmed_ = false;
  return make_unexpected(PairingError::of(Kind::IdentityMismatch));
}

PairingResult<Bytes> Joiner::prove_factor_with_shard2(const VaultCryptoBackend& backend,
                                                      ByteView shard2, std::uint64_t now) {
  if (phase_ != PairingPhase::AwaitingSecondFactor)
    return make_unexpected(detail::phase_error(phase_));
  if (!server_identity_confirmed_) return make_unexpected(PairingError::of(Kind::OutOfOrder));
  if (shard2.size() != 32)
    return make_unexpected(PairingError::invalid_input("Shard 2 must be 32 bytes"));
  return send_factor(backend, ZeroizingShard{kShard2Index, SecretBytes(shard2)}, now);
}

PairingResult<Bytes> Joiner::prove_factor_with_mnemonic(const VaultCryptoBackend& backend,
                                                        std::string_view phrase,
                                                        std::uint64_t now) {
  if (phase_ != PairingPhase::AwaitingSecondFactor || !stage1a_) {
    return make_unexpected(detail::phase_error(phase_));
  }
  auto seed = derive_mnemonic_seed(backend, phrase);
  if (!seed) return make_unexpected(PairingError::of(Kind::IdentityMismatch));
  {
    const SecretBytes key_seed = hkdf_sha256_32(seed->span(), as_bytes(labels::kDidDeriveSalt),
                                                as_bytes(labels::kEd25519SeedInfo));
    const DidKeyPair individual =
        DidKeyPair::from_signing_key(key_seed.span(), DidSubjectClass::Individual, std::string());
    if (individual.did().id != stage1a_->individual_did) {
      return make_unexpected(PairingError::of(Kind::IdentityMismatch));
    }
  }
  SecretBytes shard3 = derive_shard3_from_seed(seed->span(), stage1a_->individual_did);
  return send_factor(backend, ZeroizingShard{kShard3Index, std::move(shard3)}, now);
}

PairingResult<Bytes> Joiner::send_factor(const VaultCryptoBackend& backend, ZeroizingShard share,
                                         std::uint64_t now) {
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!channel_) return make_unexpected(PairingError::of(Kind::OutOfOrder));
  const Hash32 proof =
      factor_proof(share.data.span(), share.index, channel_->transcript_hash, device_did_);
  Bytes plaintext;
  detail::append_lp(plaintext, ByteView(&share.index, 1));
  detail::append_lp(plaintext, device_did_);
  detail::append_lp(plaintext, proof);
  QM_TRY_ASSIGN(auto message, seal_message(backend, *channel_, kind::kFactor, plaintext),
                failing());
  factor_share_ = std::move(share);
  phase_ = PairingPhase::AwaitingStage1b;
  return message;
}

PairingResult<Stage1bOutcome> Joiner::receive_stage1b(const VaultCryptoBackend& backend,
                                                      const PairingSigner& signer, ByteView message,
                                                      std::uint64_t now) {
  if (signer.public_key() != device_public_key_) {
    return make_unexpected(
        PairingError::invalid_input("signer is not this device's Device DID key"));
  }
  QM_TRY_ASSIGN(auto payload, envelope(message, kind::kStage1b, PairingPhase::AwaitingStage1b));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  if (!channel_ || !stage1a_ || !factor_share_)
    return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));
  QM_TRY_ASSIGN(auto plaintext, open_message(backend, *channel_, kind::kStage1b, payload),
                failing());
  detail::LpReader outer(plaintext.span());
  const auto body = outer.field(1, kMaxStageBodyBytes);
  const auto signature = outer.exact(64);
  if (!body || !signature || !outer.done())
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  Bytes record = stage_record(kStage1bLabel, channel_->transcript_hash, *body);
  const bool signed_by_individual =
      qm_crypto::detail::ed25519_verify_strict(*signature, stage1a_->individual_public_key, record);
  wipe(record);  // it holds the shard
  if (!signed_by_individual) return make_unexpected(fail(PairingError::of(Kind::SignatureInvalid)));
  detail::LpReader reader(*body);
  const auto index = reader.exact(1);
  const auto shard_data = reader.exact(32);
  const auto handover_id = reader.text(kMaxRefBytes);
  if (!index || !shard_data || !handover_id || !reader.done() ||
      (*index)[0] < kFirstDeviceShardIndex) {
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  }
  ZeroizingShard device_shard{(*index)[0], SecretBytes(*shard_data)};

  auto vmk = shamir::combine_constrained(device_shard, *factor_share_);
  if (!vmk) return make_unexpected(fail(PairingError::of(Kind::WrongSecondFactor)));
  const auto proof_key = vmk_proof::vmk_proof_public_key(vmk->span());
  if (!proof_key || !ct_equal(*proof_key, stage1a_->vmk_proof_public_key)) {
    return make_unexpected(fail(PairingError::of(Kind::WrongSecondFactor)));
  }
  const auto proof_signature =
      vmk_proof::vmk_proof_sign(vmk->span(), proof_record(channel_->transcript_hash, device_did_));
  if (!proof_signature) return make_unexpected(fail(PairingError::of(Kind::WrongSecondFactor)));
  QM_TRY_ASSIGN(const auto device_signature, signer.sign(device_record(channel_->transcript_hash)),
                failing());

  Bytes reply_plaintext;
  detail::append_lp(reply_plaintext, device_did_);
  detail::append_lp(reply_plaintext, *proof_signature);
  detail::append_lp(reply_plaintext, device_signature);
  QM_TRY_ASSIGN(auto reply, seal_message(backend, *channel_, kind::kProof, reply_plaintext),
                failing());

  Stage1bOutcome outcome{std::move(reply), device_shard.index, std::string(*handover_id)};
  factor_share_.reset();
  device_shard_ = std::move(device_shard);
  handover_record_id_ = outcome.handover_record_id;
  vmk_ = std::move(*vmk);
  phase_ = PairingPhase::AwaitingStage2;
  return outcome;
}

PairingResult<JoinResult> Joiner::receive_stage2(const VaultCryptoBackend& backend,
                                                 ByteView message, std::uint64_t now) {
  QM_TRY_ASSIGN(auto payload, envelope(message, kind::kStage2, PairingPhase::AwaitingStage2));
  if (past_deadline(now)) return make_unexpected(fail(PairingError::of(Kind::Expired)));
  const Hash32 stage2_hash = hash_sha256_bytes(message);
  if (!channel_) return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));
  QM_TRY_ASSIGN(auto plaintext, open_message(backend, *channel_, kind::kStage2, payload),
                failing());
  detail::LpReader reader(plaintext.span());
  const auto attestation_text = reader.text(kMaxAttestationBytes);
  const auto attach_grant = reader.field(0, kMaxAttachGrantBytes);
  const auto revocation_list = reader.field(0, kMaxRevocationListBytes);
  if (!attestation_text || !attach_grant || !revocation_list || !reader.done() ||
      !qm_base::is_valid_utf8(as_text(*attach_grant))) {
    return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  }
  auto attestation = DeviceAttestation::from_json(*attestation_text);
  if (!attestation) return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
  if (!stage1a_) return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));

  const auto verified = attestation->verify(stage1a_->individual_public_key);
  if (!(verified && *verified) || attestation->individual_did != stage1a_->individual_did ||
      attestation->device_did != device_did_ ||
      attestation->device_public_key != qm_base::hex_encode(device_public_key_) ||
      attestation->device_class != DidSubjectClass::Device ||
      attestation->role != DeviceRole::Writer) {
    return make_unexpected(fail(PairingError::of(Kind::IdentityMismatch)));
  }
  if (!revocation_list->empty()) {
    auto wire = RevocationListWire::from_json(as_text(*revocation_list));
    if (!wire) return make_unexpected(fail(PairingError::of(Kind::MessageMalformed)));
    auto list = wire->verify(stage1a_->individual_did, stage1a_->individual_public_key);
    if (!list || list->contains(device_did_))
      return make_unexpected(fail(PairingError::of(Kind::IdentityMismatch)));
  }
  if (!vmk_ || !device_shard_)
    return make_unexpected(fail(PairingError::of(Kind::UnexpectedMessage)));

  JoinResult result;
  result.individual_did = stage1a_->individual_did;
  result.individual_public_key = stage1a_->individual_public_key;
  result.attestation = std::move(*attestation);
  result.vmk = std::move(*vmk_);
  result.device_shard = std::move(*device_shard_);
  vmk_.reset();
  device_shard_.reset();
  if (!attach_grant->empty()) result.attach_grant = std::string(as_text(*attach_grant));
  if (!revocation_list->empty())
    result.revocation_list = Bytes(revocation_list->begin(), revocation_list->end());
  result.handover_record_id = handover_record_id_.value_or(std::string());
  stage2_hash_ = stage2_hash;
  phase_ = PairingPhase::AwaitingDone;
  return result;
}

PairingResult<Bytes> Joiner::finish(const VaultCryptoBackend& backend) {
  if (phase_ != PairingPhase::AwaitingDone || !stage2_hash_ || !channel_) {
    return make_unexpected(detail::phase_error(phase_));
  }
  QM_TRY_ASSIGN(auto message, seal_message(backend, *channel_, kind::kDone, *stage2_hash_),
                failing());
  phase_ = PairingPhase::Joined;
  end();
  return message;
}

std::array<std::uint8_t, 3> Joiner::abort(PairingAbortReason reason) {
  end();
  return abort_message(reason);
}

}  // namespace qm_crypto::device_pairing
