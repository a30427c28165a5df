// Health ID deletion: the signed request texts, the receipts and tombstone the
// vault service answers with, and their verification.
//
// A request is a one-line canonical text ("health_id_delete:key=value|...")
// signed by the Health ID's Individual key. The service answers with a
// scheduled receipt, later a completion receipt, and leaves a tombstone; all
// three are signed by a receipt key that the application pins. A tombstone
// must also prove that its request was signed by the Individual key active at
// the end of the DID succession chain, starting from a DID and key the device
// trusts, and that it names this vault's tombstone key (derived from the VMK,
// so only a holder of the VMK recognises its own tombstone).
//
// Everything is a pure function of its arguments and may run on any thread.
#pragma once

#include <qm_base/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"
#include "qm_crypto/succession.h"

namespace qm_crypto {

// How the Health ID is deleted. The texts travel in signed records: never rename.
enum class DeletionMode { Settings, Retire };
// "settings", "retire".
std::string_view to_text(DeletionMode mode);

// The fields of a canonical request text.
struct DeletionRequest {
  std::string individual_did;
  std::string request_id;  // lower-case UUID version 4
  DeletionMode mode = DeletionMode::Settings;
  std::optional<std::string> handover_id;  // written "-" when absent
  std::string tombstone_key;               // 64 lower-case hex digits
  std::string challenge;                   // 64 lower-case hex digits
  std::string issued_at;
  bool operator==(const DeletionRequest&) const = default;
};

enum class HealthIdDeletionErrorKind : std::uint8_t {
  VmkLength,
  InvalidInput,  // carries `detail`
  UnpinnedReceiptKey,
  ReceiptKeySignatureInvalid,
  ReceiptMismatch,
  UnsupportedTombstoneVersion,
  NotDeletePayload,
  OtherHealthId,
  OtherTombstoneKey,
  TrustedKeyNotInChain,
  SuccessionChain,  // carries `succession`
  RequestSignatureInvalid,
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::HealthIdDeletionErrorKind> {
  using K = qm_crypto::HealthIdDeletionErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::VmkLength, "vmk_length", "VMK must be 32 bytes"},
      {K::InvalidInput, "invalid_input", "invalid input: {}"},
      {K::UnpinnedReceiptKey, "unpinned_receipt_key", "signed by a receipt key that is not pinned"},
      {K::ReceiptKeySignatureInvalid, "receipt_key_signature_invalid",
       "receipt key signature invalid"},
      {K::ReceiptMismatch, "receipt_mismatch", "receipt does not match the request"},
      {K::UnsupportedTombstoneVersion, "unsupported_tombstone_version",
       "unsupported tombstone version"},
      {K::NotDeletePayload, "not_delete_payload",
       "tombstone request is not a health_id_delete payload"},
      {K::OtherHealthId, "other_health_id", "tombstone request names another Health ID"},
      {K::OtherTombstoneKey, "other_tombstone_key",
       "tombstone request carries another tombstone key"},
      {K::TrustedKeyNotInChain, "trusted_key_not_in_chain",
       "the trusted key is not part of the succession chain"},
      {K::SuccessionChain, "succession_chain", "succession chain: {}"},
      {K::RequestSignatureInvalid, "request_signature_invalid",
       "request signature does not verify under the active Individual DID key"},
  };
};

namespace qm_crypto {

// For example "invalid input: request_id must be a UUIDv4" or "succession
// chain: invalid key material".
struct HealthIdDeletionError : qm_base::Error<HealthIdDeletionErrorKind> {
  using Error::Error;

  SuccessionError succession{SuccessionError::Kind::InvalidKeyMaterial};  // SuccessionChain only

  static HealthIdDeletionError invalid_input(std::string detail) {
    return HealthIdDeletionError(Kind::InvalidInput, std::move(detail));
  }
  static HealthIdDeletionError succession_chain(SuccessionError cause) {
    HealthIdDeletionError error(Kind::SuccessionChain, cause.message());
    error.succession = std::move(cause);
    return error;
  }

  friend bool operator==(const HealthIdDeletionError& a, const HealthIdDeletionError& b) {
    return static_cast<const Error&>(a) == static_cast<const Error&>(b) &&
           a.succession == b.succession;
  }
};

template <class T>
using HealthIdDeletionResult = qm_base::Result<T, HealthIdDeletionError>;

// A receipt key the application accepts.
struct PinnedReceiptKey {
  std::string kid;
  Ed25519PublicKey public_key{};
};

struct ScheduledReceipt {
  std::string kind;  // "scheduled"
  std::string request_id;
  std::string request_hash;
  std::string mode;
  std::string requested_at;
  std::string executes_at;
  std::string kid;
  std::string signature_hex;

  // The signed text; the kind word is always "scheduled".
  std::string signing_payload() const;
  // Reads the service's JSON form: one object, members in any order, unknown
  // members ignored. InvalidInput carrying the reader's complaint (a missing
  // or repeated field, a wrong type) otherwise.
  static HealthIdDeletionResult<ScheduledReceipt> from_json(std::string_view text);
};

struct CompletionReceipt {
  std::string kind;  // "complete"
  std::string receipt_id;
  std::string request_hash;
  std::string mode;
  std::string requested_on;
  std::string executed_on;
  std::string completed_on;
  std::uint64_t rows = 0;
  std::uint64_t objects = 0;
  std::uint64_t external_acks = 0;
  std::string backups_expire_on;
  std::string kid;
  std::string signature_hex;

  // The signed text; the kind word is always "complete".
  std::string signing_payload() const;
  // Reads the service's JSON form: one object, members in any order, unknown
  // members ignored. InvalidInput carrying the reader's complaint (a missing
  // or repeated field, a wrong type) otherwise.
  static HealthIdDeletionResult<CompletionReceipt> from_json(std::string_view text);
};

struct TombstoneChainLink {
  std::string kind;         // not used by the verification
  std::string rotation_id;  // not used by the verification
  std::string previous_did;
  std::string successor_did;
  std::string successor_pubkey_hex;              // hex of exactly 32 bytes
  std::optional<std::string> canonical_payload;  // absent reads as ""
  std::string signature_hex;
  std::optional<std::string> finalized_at;          // not used
  std::optional<std::uint64_t> key_epoch;           // present: the link is a recovery link
  std::optional<std::string> vmk_proof_pubkey_hex;  // required with key_epoch
  std::optional<std::string> stage_payload;         // required with key_epoch
  std::optional<std::string> stage_signature_hex;   // required with key_epoch
};

struct TombstoneChain {
  std::string individual_did;  // carried, not used
  std::vector<TombstoneChainLink> links;
};

struct Tombstone {
  std::uint64_t version = 0;  // must be 1
  std::string request;        // the request text as signed
  std::string request_signature_hex;
  std::string receipt_id;
  std::string completed_on;
  std::optional<TombstoneChain> succession_chain;  // absent: no links
  std::string kid;
  std::string signature_hex;

  // The signed text; always "v=1" whatever `version` holds.
  std::string signing_payload() const;
  // Reads the service's JSON form: one object, members in any order, unknown
  // members ignored. InvalidInput carrying the reader's complaint (a missing
  // or repeated field, a wrong type) otherwise.
  static HealthIdDeletionResult<Tombstone> from_json(std::string_view text);
};

struct VerifiedTombstone {
  std::string request_id;
  DeletionMode mode = DeletionMode::Settings;
  std::string receipt_id;
  std::string completed_on;
  std::string active_did;  // the Individual DID that signed the request
  bool operator==(const VerifiedTombstone&) const = default;
};

// The state of a deletion as the service reports it.
enum class DeletionState {
  Scheduled,
  Cancelled,
  Executing,
  PurgingObjects,
  ErasingRows,
  Complete,
  Unrecognized
};
// Exact, case-sensitive match of "scheduled", "cancelled", "executing",
// "purging_objects", "erasing_rows", "complete"; Unrecognized otherwise.
DeletionState parse_deletion_state(std::string_view text);

namespace health_id_deletion {

// The request text. Does not validate; callers pass canonical values.
std::string health_id_delete_payload(std::string_view individual_did, std::string_view request_id,
                                     DeletionMode mode,
                                     const std::optional<std::string>& handover_id,
                                     std::string_view tombstone_key, std::string_view challenge,
                                     std::string_view issued_at);

// The fields of a canonical request text, or nothing when the text is not
// exactly what health_id_delete_payload would write for them.
std::optional<DeletionRequest> parse_request(std::string_view text);

// The cancel text; an absent request id is written "-".
std::string health_id_delete_cancel_payload(std::string_view individual_did,
                                            const std::optional<std::string>& request_id,
                                            std::string_view issued_at);

// Trimmed, lower-cased UUID version 4, or InvalidInput "request_id must be a UUIDv4".
HealthIdDeletionResult<std::string> canonical_request_id(std::string_view text);
// Absent for nothing, blank or "-"; InvalidInput "handover_id must not contain '|'";
// otherwise the trimmed text.
HealthIdDeletionResult<std::optional<std::string>> canonical_handover_id(
    const std::optional<std::string>& text);
// Trimmed, lower-cased hex of exactly `byte_count` bytes, or InvalidInput carrying `message`.
HealthIdDeletionResult<std::string> canonical_hex(std::string_view text, std::size_t byte_count,
                                                  std::string_view message);

// SHA-256 of the request text as 64 lower-case hex digits.
std::string request_hash_hex(std::string_view request_text);

// The 32-byte tombstone key of a VMK, or VmkLength.
HealthIdDeletionResult<SecretBytes> tombstone_key(ByteView vmk);
// SHA-256 of the tombstone key as 64 lower-case hex digits.
std::string tombstone_key_digest_hex(ByteView tombstone_key);

std::string scheduled_receipt_payload(std::string_view request_id, std::string_view request_hash,
                                      std::string_view mode, std::string_view requested_at,
                                      std::string_view executes_at);
std::string tombstone_payload(std::string_view request, std::string_view request_signature_hex,
                              std::string_view receipt_id, std::string_view completed_on);

// Checks a scheduled receipt: its kind, its pinned key and signature, and,
// when the request text is given, that it answers that request. Errors:
// ReceiptMismatch, UnpinnedReceiptKey, ReceiptKeySignatureInvalid, NotDeletePayload.
[[nodiscard]] HealthIdDeletionResult<void> verify_scheduled_receipt(
    const ScheduledReceipt& receipt, const std::vector<PinnedReceiptKey>& pinned,
    const std::optional<std::string>& request_text);

// Checks a completion receipt: kind, pinned key, signature and request hash.
[[nodiscard]] HealthIdDeletionResult<void> verify_completion_receipt(
    const CompletionReceipt& receipt, const std::vector<PinnedReceiptKey>& pinned,
    const std::optional<std::string>& request_text);

// Checks a tombstone against this Health ID, the DID and key the device
// trusts, this vault's tombstone key and the epoch VMKs the device holds.
// Returns what the tombstone records, or the first failing check's error.
[[nodiscard]] HealthIdDeletionResult<VerifiedTombstone> verify_tombstone(
    const Tombstone& tombstone, const std::vector<PinnedReceiptKey>& pinned,
    std::string_view individual_did, std::string_view trusted_did,
    const Ed25519PublicKey& trusted_public_key, ByteView tombstone_key,
    const succession::EpochVmkLookup& epoch_vmk);

// As verify_tombstone, with the VMK-proof keys the caller trusts.
[[nodiscard]] HealthIdDeletionResult<VerifiedTombstone> verify_tombstone_with_proof_keys(
    const Tombstone& tombstone, const std::vector<PinnedReceiptKey>& pinned,
    std::string_view individual_did, std::string_view trusted_did,
    const Ed25519PublicKey& trusted_public_key, ByteView tombstone_key,
    const succession::ProofKeyLookup& proof_key);

}  // namespace health_id_deletion
}  // namespace qm_crypto
