// Device pairing: the sealed channel (per-kind keys, sealing and opening),
// the envelope check, the signed records, the factor proof and the abort
// message.
#include "internal.h"
#include "pairing_internal.h"
#include "qm_crypto/pairing.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto::device_pairing {
namespace {

using Kind = PairingError::Kind;
using qm_base::make_unexpected;

constexpr std::string_view kChannelKeySalt = "zp-tdpair-key-v2";
constexpr std::string_view kMessageAadLabel = "zp-devadd-msg-v1";
constexpr std::string_view kProofLabel = "zp-devadd-proof-v1";
constexpr std::string_view kDeviceLabel = "zp-devadd-device-v1";
constexpr std::string_view kFactorSalt = "zp-devadd-factor-v1";
constexpr std::size_t kSealedOverhead = kNonceSize + kTagSize;
constexpr std::uint8_t kAbortReasonCount = 5;

std::string_view key_label(std::uint8_t message_kind) {
  switch (message_kind) {
    case kind::kStage1a:
      return "zp-devadd-key-stage1a-v1";
    case kind::kFactor:
      return "zp-devadd-key-factor-v1";
    case kind::kStage1b:
      return "zp-devadd-key-stage1b-v1";
    case kind::kProof:
      return "zp-devadd-key-proof-v1";
    case kind::kStage2:
      return "zp-devadd-key-stage2-v1";
    case kind::kDone:
      return "zp-devadd-key-done-v1";
    default:
      throw qm_base::ProgrammingError("pairing: no channel key for this message kind");
  }
}

}  // namespace

SecretBytes channel_key(ByteView shared_secret, const Hash32& transcript_hash,
                        std::string_view label) {
  SecretBytes info(transcript_hash.size() + label.size());
  std::copy(transcript_hash.begin(), transcript_hash.end(), info.data());
  std::copy(label.begin(), label.end(), info.data() + transcript_hash.size());
  return hkdf_sha256_32(shared_secret, as_bytes(kChannelKeySalt),
                        ByteView(info.data(), info.size()));
}

PairingResult<Bytes> seal_message(const VaultCryptoBackend& backend, const PairingChannel& channel,
                                  std::uint8_t message_kind, ByteView plaintext) {
  const SecretBytes key =
      channel_key(channel.shared_secret.span(), channel.transcript_hash, key_label(message_kind));
  const Bytes nonce = backend.generate_random(kNonceSize);
  if (nonce.size() != kNonceSize)
    return make_unexpected(PairingError::invalid_input("nonce source"));
  auto sealed = backend.encrypt_aead(plaintext, ByteView(key.data(), key.size()), nonce,
                                     message_aad(message_kind, channel.transcript_hash));
  if (!sealed) return make_unexpected(PairingError::invalid_input("seal failed"));
  Bytes message;
  message.reserve(2 + nonce.size() + sealed->size());
  message.push_back(kProtocolVersion);
  message.push_back(message_kind);
  message.insert(message.end(), nonce.begin(), nonce.end());
  message.insert(message.end(), sealed->begin(), sealed->end());
  return message;
}

PairingResult<SecretBytes> open_message(const VaultCryptoBackend& backend,
                                        const PairingChannel& channel, std::uint8_t message_kind,
                                        ByteView payload) {
  if (payload.size() < kSealedOverhead) return make_unexpected(PairingError::of(Kind::OpenFailed));
  const SecretBytes key =
      channel_key(channel.shared_secret.span(), channel.transcript_hash, key_label(message_kind));
  auto opened = backend.decrypt_aead(payload.subspan(kNonceSize), ByteView(key.data(), key.size()),
                                     payload.first(kNonceSize),
                                     message_aad(message_kind, channel.transcript_hash));
  if (!opened) return make_unexpected(PairingError::of(Kind::OpenFailed));
  return std::move(*opened);
}

PairingResult<ByteView> check_envelope(PairingPhase phase, ByteView message,
                                       std::uint8_t expected_kind, PairingPhase expected_phase) {
  if (phase == PairingPhase::Aborted) return make_unexpected(PairingError::of(Kind::Aborted));
  if (message.size() < 2 || message.size() > kMaxMessageSize || message[0] != kProtocolVersion) {
    return make_unexpected(PairingError::of(Kind::MessageMalformed));
  }
  const std::uint8_t message_kind = message[1];
  if ((message_kind < kind::kHello || message_kind > kind::kDone) && message_kind != kind::kAbort) {
    return make_unexpected(PairingError::of(Kind::MessageMalformed));
  }
  if (message_kind == kind::kAbort) {
    PairingAbortReason reason = PairingAbortReason::ProtocolError;
    if (message.size() == 3 && message[2] >= 1 && message[2] <= kAbortReasonCount) {
      reason = static_cast<PairingAbortReason>(message[2] - 1);
    }
    return make_unexpected(PairingError::stopped(reason));
  }
  if (message_kind != expected_kind || phase != expected_phase) {
    return make_unexpected(PairingError::of(Kind::UnexpectedMessage));
  }
  return message.subspan(2);
}

Bytes message_aad(std::uint8_t message_kind, const Hash32& transcript_hash) {
  Bytes out;
  detail::append_lp(out, kMessageAadLabel);
  const std::uint8_t envelope[2] = {kProtocolVersion, message_kind};
  detail::append_lp(out, ByteView(envelope, sizeof envelope));
  detail::append_lp(out, transcript_hash);
  return out;
}

Bytes stage_record(std::string_view label, const Hash32& transcript_hash, ByteView body) {
  Bytes out;
  detail::append_lp(out, label);
  detail::append_lp(out, transcript_hash);
  detail::append_lp(out, body);
  return out;
}

Bytes proof_record(const Hash32& transcript_hash, std::string_view device_did) {
  Bytes out;
  detail::append_lp(out, kProofLabel);
  detail::append_lp(out, transcript_hash);
  detail::append_lp(out, device_did);
  return out;
}

Bytes device_record(const Hash32& transcript_hash) {
  Bytes out;
  detail::append_lp(out, kDeviceLabel);
  detail::append_lp(out, transcript_hash);
  return out;
}

Hash32 factor_proof(ByteView share_value, std::uint8_t share_index, const Hash32& transcript_hash,
                    std::string_view device_did) {
  const SecretBytes key = hkdf_sha256_32(share_value, as_bytes(kFactorSalt), transcript_hash);
  return qm_crypto::detail::hmac_sha256(ByteView(key.data(), key.size()),
                                        {ByteView(&share_index, 1), as_bytes(device_did)});
}

std::array<std::uint8_t, 3> abort_message(PairingAbortReason reason) {
  return {kProtocolVersion, kind::kAbort,
          static_cast<std::uint8_t>(static_cast<std::uint8_t>(reason) + 1)};
}

}  // namespace qm_crypto::device_pairing
