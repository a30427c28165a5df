// Device pairing: the pieces both devices of the device-add ceremony compute
// identically, and the sealed channel their messages travel in.
//
// The joiner (the device being added) shows a QR code holding its ephemeral
// X25519 key, a commitment to a secret reveal value and its Device DID key.
// The initiator (a device that holds the Health ID) scans it and says hello;
// the joiner answers with the reveal. Both then hash everything exchanged so
// far into the transcript hash, from which they derive a six-digit code the
// person compares, and one sealing key per message kind. Every later message
// is sealed (XChaCha20-Poly1305 through the crypto backend) under its kind's
// key with the transcript bound into the associated data.
//
// Formats: every pairing format is a concatenation of length-prefixed
// fields (a 4-byte big-endian length, then the bytes). A message is
// [0x01, kind] followed by its payload; 2 to 65,536 bytes in all.
//
// The state machines are in pairing_initiator.h and pairing_joiner.h. The
// functions here are pure (apart from drawing nonces through the backend) and
// may run on any thread.
#pragma once

#include <qm_base/result.h>
#include <qm_base/secret.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

class VaultCryptoBackend;

namespace device_pairing {

using Hash32 = std::array<std::uint8_t, 32>;
using X25519PublicKey = std::array<std::uint8_t, 32>;

// Why a ceremony was given up. Sent on the wire as value + 1: never renumber.
enum class PairingAbortReason : std::uint8_t {
  Cancelled = 0,
  CodeMismatch = 1,
  TimedOut = 2,
  ProtocolError = 3,
  FactorRejected = 4,
};

// The state of either machine. Values are those of the interface: never renumber.
enum class PairingPhase : std::uint8_t {
  AwaitingHello = 0,         // both (start)
  AwaitingReveal = 1,        // initiator
  AwaitingCode = 2,          // initiator
  AwaitingStage1a = 3,       // joiner waits for stage 1a; initiator may seal it
  AwaitingSecondFactor = 4,  // joiner
  AwaitingFactor = 5,        // initiator
  AwaitingStage1b = 6,       // joiner waits for stage 1b; initiator may seal it
  AwaitingProof = 7,         // initiator
  AwaitingStage2 = 8,        // joiner waits for stage 2; initiator may seal it
  AwaitingDone = 9,          // initiator waits for done; joiner may send it
  Joined = 10,               // success, final
  Aborted = 11,              // failure, final
};

enum class PairingErrorKind : std::uint8_t {
  QrMalformed,
  QrUnsupportedVersion,
  QrWrongCeremony,
  QrExpired,
  QrNotYetValid,
  InvalidKey,
  MessageMalformed,
  UnexpectedMessage,
  CommitmentMismatch,
  CodeMismatch,
  OpenFailed,
  SignatureInvalid,
  IdentityMismatch,
  WrongSecondFactor,
  FactorInvalid,
  ProofInvalid,
  Expired,
  Aborted,
  StoppedByOtherDevice,  // carries `reason`
  OutOfOrder,
  InvalidInput,  // carries the detail
};

}  // namespace device_pairing
}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::device_pairing::PairingErrorKind> {
  using K = qm_crypto::device_pairing::PairingErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::QrMalformed, "qr_malformed", "QR code is not a pairing code"},
      {K::QrUnsupportedVersion, "qr_unsupported_version", "QR code version is not supported"},
      {K::QrWrongCeremony, "qr_wrong_ceremony", "QR code is for another ceremony"},
      {K::QrExpired, "qr_expired", "QR code has expired"},
      {K::QrNotYetValid, "qr_not_yet_valid", "QR code is not valid yet"},
      {K::InvalidKey, "invalid_key", "invalid public key"},
      {K::MessageMalformed, "message_malformed", "malformed message"},
      {K::UnexpectedMessage, "unexpected_message", "unexpected message"},
      {K::CommitmentMismatch, "commitment_mismatch", "revealed value does not open the commitment"},
      {K::CodeMismatch, "code_mismatch", "confirmation code did not match"},
      {K::OpenFailed, "open_failed", "sealed message did not open"},
      {K::SignatureInvalid, "signature_invalid", "signature is invalid"},
      {K::IdentityMismatch, "identity_mismatch", "identity does not match"},
      {K::WrongSecondFactor, "wrong_second_factor",
       "second factor does not rebuild this Health ID's key"},
      {K::FactorInvalid, "factor_invalid", "factor proof is invalid"},
      {K::ProofInvalid, "proof_invalid", "VMK proof or device signature is invalid"},
      {K::Expired, "expired", "pairing session has expired"},
      {K::Aborted, "aborted", "pairing session has ended"},
      {K::StoppedByOtherDevice, "stopped_by_other_device", "the other device stopped the ceremony"},
      {K::OutOfOrder, "out_of_order", "step called out of order"},
      {K::InvalidInput, "invalid_input", "invalid input: {}"},
  };
};

namespace qm_crypto {
namespace device_pairing {

// The one error of every pairing operation; message() is the displayed text,
// for example "QR code has expired" or "invalid input: VMK must be 32 bytes".
struct PairingError : qm_base::Error<PairingErrorKind> {
  using Error::Error;

  PairingAbortReason reason = PairingAbortReason::ProtocolError;  // StoppedByOtherDevice only

  static PairingError of(Kind kind) { return PairingError(kind); }
  static PairingError invalid_input(std::string text) {
    return PairingError(Kind::InvalidInput, std::move(text));
  }
  static PairingError stopped(PairingAbortReason reason) {
    PairingError error(Kind::StoppedByOtherDevice);
    error.reason = reason;
    return error;
  }
  // The length complaint of a caller's text field: "<name> must be 1..=<max> bytes".
  static PairingError length(std::string_view name, std::size_t max);

  friend bool operator==(const PairingError& a, const PairingError& b) {
    return static_cast<const Error&>(a) == static_cast<const Error&>(b) && a.reason == b.reason;
  }
};

template <class T>
using PairingResult = qm_base::Result<T, PairingError>;

// ---- QR payload, transcript, code -------------------------------------------

inline constexpr std::size_t kQrPayloadSize = 118;
inline constexpr std::uint64_t kQrLifetimeSeconds = 300;
inline constexpr std::uint64_t kQrClockSkewSeconds = 60;
inline constexpr std::uint64_t kCeremonyLifetimeSeconds = 900;
inline constexpr std::uint8_t kCeremonyDeviceAdd = 1;
inline constexpr std::size_t kMaxDidBytes = 128;

// The content of the joiner's QR code.
struct QrPayload {
  X25519PublicKey ephemeral_public_key{};  // the joiner's X25519 key of this ceremony
  Hash32 commitment{};                     // SHA-256("zp-tdpair-commit-v1" || reveal)
  Ed25519PublicKey device_public_key{};    // the joiner's Device DID key
  std::uint64_t issued_at = 0;             // seconds since the Unix epoch, joiner's clock
  std::uint64_t expires_at = 0;            // issued_at + 300
  std::uint8_t ceremony = kCeremonyDeviceAdd;

  // The 118-byte form: "ZPPQ", version 1, ceremony, the three keys, the two
  // times big-endian. Cannot fail.
  std::array<std::uint8_t, kQrPayloadSize> encode() const;
  // Reads the byte form. Errors: QrMalformed (5 bytes or fewer, no "ZPPQ",
  // or not 118 bytes), QrUnsupportedVersion (version byte not 1, checked
  // before the length). The ceremony byte is not judged here.
  static PairingResult<QrPayload> decode(ByteView bytes);
  // "ZPPQ1" followed by the unpadded base64url of the byte form (163 characters).
  std::string to_text() const;
  // Reads the text form strictly (no "=", zero trailing bits), then decode().
  static PairingResult<QrPayload> from_text(std::string_view text);
  // The validity test of a scanned code, at `now` on the initiator's clock.
  // Errors, first failure wins: QrWrongCeremony, QrMalformed (window not
  // 0..300 seconds), QrNotYetValid (issued more than 60 s ahead), QrExpired,
  // InvalidKey (weak device key, or an ephemeral key that is not contributory).
  [[nodiscard]] PairingResult<void> check_for_initiator(std::uint64_t now) const;

  bool operator==(const QrPayload&) const = default;
};

// SHA-256("zp-tdpair-commit-v1" || reveal).
Hash32 commitment(const Hash32& reveal);
// Whether the reveal (of any length) opens the commitment; compared in constant time.
bool reveal_opens(ByteView reveal, const Hash32& commitment);
// The transcript hash: SHA-256 of LP("zp-tdpair-transcript-v1") || LP(QR form)
// || LP(initiator X25519 key) || LP(initiator Device DID) || LP(reveal).
Hash32 transcript(ByteView qr_form, const X25519PublicKey& initiator_public_key,
                  std::string_view initiator_device_did, ByteView reveal);
// The comparison code (0..999999) of a transcript hash.
std::uint32_t code_for_transcript(const Hash32& transcript_hash);
// The code as six decimal digits with leading zeros. REQUIRES: code <= 999999.
std::string code_digits(std::uint32_t code);
// Four values 0..31 from the code's low 20 bits, most significant first.
std::array<std::uint8_t, 4> code_glyphs(std::uint32_t code);
// 16 lower-case hex digits: the first 8 bytes of SHA-256("zp-tdpair-tag-v1" || commitment).
std::string advertised_tag(const Hash32& commitment);
// The DID text of an Ed25519 public key.
std::string did_for_public_key(const Ed25519PublicKey& public_key);
// Whether an X25519 public key gives a shared secret that depends on the
// other side's key (low-order points do not). Any length other than 32 is not.
bool is_contributory_point(ByteView x25519_public_key);

// The ceremony deadline: issued_at + 900, saturating.
std::uint64_t ceremony_deadline(std::uint64_t issued_at);

// ---- Messages and the sealed channel ------------------------------------------

inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxMessageSize = 65536;

namespace kind {
inline constexpr std::uint8_t kHello = 1;
inline constexpr std::uint8_t kReveal = 2;
inline constexpr std::uint8_t kStage1a = 3;
inline constexpr std::uint8_t kFactor = 4;
inline constexpr std::uint8_t kStage1b = 5;
inline constexpr std::uint8_t kProof = 6;
inline constexpr std::uint8_t kStage2 = 7;
inline constexpr std::uint8_t kDone = 8;
inline constexpr std::uint8_t kAbort = 15;
}  // namespace kind

inline constexpr std::string_view kStage1aLabel = "zp-devadd-stage1a-v1";
inline constexpr std::string_view kStage1bLabel = "zp-devadd-stage1b-v1";

// The channel of one ceremony once the reveal has been exchanged. The shared
// secret is wiped when the channel is destroyed. Move-only.
struct PairingChannel {
  qm_base::SecretArray<32> shared_secret;
  Hash32 transcript_hash{};
};

// The 32-byte key of one message kind: HKDF-SHA256 with salt
// "zp-tdpair-key-v2", the shared secret, and info transcript || label.
SecretBytes channel_key(ByteView shared_secret, const Hash32& transcript_hash,
                        std::string_view label);

// Seals a message of kind 3..8: [0x01, kind] || nonce || ciphertext.
// Errors: InvalidInput "nonce source" (the backend gave no 24-byte nonce),
// InvalidInput "seal failed". REQUIRES: kind in 3..8 (ProgrammingError otherwise).
PairingResult<Bytes> seal_message(const VaultCryptoBackend& backend, const PairingChannel& channel,
                                  std::uint8_t message_kind, ByteView plaintext);

// Opens the payload (after the envelope) of a message of kind 3..8. Returns
// the plaintext, or OpenFailed (shorter than 40 bytes, or any AEAD failure).
PairingResult<SecretBytes> open_message(const VaultCryptoBackend& backend,
                                        const PairingChannel& channel, std::uint8_t message_kind,
                                        ByteView payload);

// The envelope check of a received message. Returns the payload (a view into
// `message`), or: Aborted (the machine already is), MessageMalformed (size,
// version or kind), StoppedByOtherDevice (an abort message), UnexpectedMessage
// (another kind or phase than expected). Every error but Aborted ends the
// caller's machine.
PairingResult<ByteView> check_envelope(PairingPhase phase, ByteView message,
                                       std::uint8_t expected_kind, PairingPhase expected_phase);

// LP("zp-devadd-msg-v1") || LP([0x01, kind]) || LP(transcript hash): 62 bytes.
Bytes message_aad(std::uint8_t message_kind, const Hash32& transcript_hash);
// LP(label) || LP(transcript hash) || LP(body).
Bytes stage_record(std::string_view label, const Hash32& transcript_hash, ByteView body);
// LP("zp-devadd-proof-v1") || LP(transcript hash) || LP(joiner's Device DID).
Bytes proof_record(const Hash32& transcript_hash, std::string_view device_did);
// LP("zp-devadd-device-v1") || LP(transcript hash): 59 bytes.
Bytes device_record(const Hash32& transcript_hash);

// HMAC-SHA256 keyed with HKDF(salt "zp-devadd-factor-v1", the share value,
// info the transcript hash) over the index byte and the Device DID.
Hash32 factor_proof(ByteView share_value, std::uint8_t share_index, const Hash32& transcript_hash,
                    std::string_view device_did);

// [0x01, 0x0F, reason + 1].
std::array<std::uint8_t, 3> abort_message(PairingAbortReason reason);

// ---- Signers ------------------------------------------------------------------

// What the machines sign their records with: the Individual DID key on the
// initiator, the Device DID key on the joiner. The machines compare
// public_key() with the key they expect before asking for a signature.
class PairingSigner {
 public:
  virtual ~PairingSigner() = default;
  // The signer's 32-byte Ed25519 public key.
  virtual Ed25519PublicKey public_key() const = 0;
  // The 64-byte Ed25519 signature of exactly `message`, or a PairingError
  // (usually InvalidInput with the signer's text) that the caller passes on.
  virtual PairingResult<Ed25519Signature> sign(ByteView message) const = 0;
};

// A PairingSigner over a key pair the caller holds. The key pair must
// outlive the signer.
class DidKeyPairSigner final : public PairingSigner {
 public:
  explicit DidKeyPairSigner(const DidKeyPair& key_pair) : key_pair_(key_pair) {}
  Ed25519PublicKey public_key() const override { return key_pair_.public_key(); }
  PairingResult<Ed25519Signature> sign(ByteView message) const override {
    return key_pair_.sign(message);
  }

 private:
  const DidKeyPair& key_pair_;
};

}  // namespace device_pairing
}  // namespace qm_crypto
