// Consent receipts: the signed JSON document by which the person lets a
// recipient perform named actions on named artifacts for one purpose.
//
// A receipt carries an Ed25519 signature over its own canonical text (taken
// with "proofs"."signature" set to the empty string) and is identified by the
// receipt hash, the SHA-256 of the canonical text of the signed document.
// `ConsentReceiptBuilder` collects the fields with their defaults, checks the
// purpose and the actions, and builds and signs the document;
// `verify_receipt` and `verify_receipt_with_public_key` check a signature.
// Receipt text from outside is read with `parse_receipt`, which refuses a
// repeated key anywhere: the signed text and what a reader sees must be the
// same document.
//
// Thread safety: everything is a pure function of its arguments apart from
// key generation (the operating system's random source). A key pair may be
// shared read-only between threads.
#pragma once

#include <qm_base/json.h>
#include <qm_crypto/identity.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_consent/error.h"

namespace qm_consent {

// The four purposes a receipt may name.
inline constexpr std::string_view kPurposes[] = {"admin_intake", "clinical_encounter", "form_share",
                                                 "data_export"};

// True for "download", "append_back", "view_metadata" and delegated scopes.
bool is_receipt_action(std::string_view action);

// True for a base of one or more non-empty dot-separated segments, whose last
// segment is not "delegated", followed by ".delegated" ("records.read.delegated").
bool is_delegated_scope(std::string_view action);

// The canonical text of a receipt: a copy with "scope"."artifact_ids" sorted
// bytewise (a non-string element counts as ""), written with no white space,
// members in bytewise key order, minimal string escapes and integers in plain
// decimal. The caller's value is not changed.
std::string canonical_json_consent(const qm_base::Json& receipt);

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string compute_receipt_hash(std::span<const std::uint8_t> bytes);
inline std::string compute_receipt_hash(std::string_view text) {
  return compute_receipt_hash(qm_base::as_bytes(text));
}

// True when the receipt hash of `receipt` equals `expected_hash` byte for byte
// (an upper-case hash never matches).
bool verify_receipt_hash(const qm_base::Json& receipt, std::string_view expected_hash);

// SHA-256 hex of "CONSENT_COMMIT" followed directly by `text`.
std::string compute_commit_anchor_hash(std::string_view text);
// SHA-256 hex of "CONSENT_REVOKE" followed directly by `first` and `second`.
std::string compute_revoke_anchor_hash(std::string_view first, std::string_view second);

// Reads receipt text strictly (bounded nesting, valid UTF-8, nothing after
// the value) and refuses a key repeated in any object. Errors: `Json` with
// the reader's text, or "duplicate key `k`" for the first repeated key.
ConsentResult<qm_base::Json> parse_receipt(std::string_view text);

// The component's own Ed25519 key pair. The seed lives in a wiping container
// and is never shown by any text form. Move-only.
class ConsentKeyPair {
 public:
  // A new pair from 32 bytes of the operating system's random source. The key
  // id is `key_id` when given, else "dev_key_" and 8 lower-case hex digits of
  // a random 32-bit value. Error: `Signing` when the random source fails.
  static ConsentResult<ConsentKeyPair> generate(std::optional<std::string> key_id = std::nullopt);

  const std::string& key_id() const noexcept { return key_id_; }
  const qm_crypto::Ed25519PublicKey& public_key() const noexcept { return key_.public_key(); }

  // Pure Ed25519 (RFC 8032) over `message`.
  qm_crypto::Ed25519Signature sign(std::span<const std::uint8_t> message) const;
  // False unless `signature` is 64 bytes and passes the ordinary RFC 8032
  // check under this pair's public key.
  bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;

 private:
  ConsentKeyPair(std::string key_id, qm_crypto::Ed25519SigningKey key)
      : key_id_(std::move(key_id)), key_(std::move(key)) {}
  std::string key_id_;
  qm_crypto::Ed25519SigningKey key_;
};

// A signed receipt and its receipt hash.
struct SignedReceipt {
  qm_base::Json receipt;
  std::string receipt_hash;
};

// A signer outside this component (the device's Individual DID key): the
// 64-byte signature over the message, or a failure text.
using SigningOperation = std::function<qm_base::Result<qm_crypto::Ed25519Signature, std::string>(
    std::span<const std::uint8_t> message)>;

// Collects a receipt's fields. Setters take the builder by value (call them on
// an rvalue) and return it, or an error that consumes it.
class ConsentReceiptBuilder {
 public:
  // Defaults: no artifacts, actions ["download"], purpose "form_share",
  // recipient "unknown"/"unknown" over "share_link", no expiry, no constraints.
  ConsentReceiptBuilder(std::string individual_ref, std::string session_id);

  // Stores the expiry text as given, unchecked.
  ConsentReceiptBuilder set_expiry(std::string expires_at) &&;
  // Replaces the actions; `InvalidAction` names the first that is not a
  // receipt action. An empty list is accepted.
  ConsentResult<ConsentReceiptBuilder> set_actions(std::vector<std::string> actions) &&;
  // `InvalidPurpose` for a text outside kPurposes.
  ConsentResult<ConsentReceiptBuilder> set_purpose(std::string purpose) &&;
  ConsentReceiptBuilder add_artifact(std::string artifact_id) &&;
  ConsentReceiptBuilder add_artifacts(std::vector<std::string> artifact_ids) &&;
  // Replaces the recipient, unchecked.
  ConsentReceiptBuilder set_recipient(std::string recipient_id, std::string recipient_type,
                                      std::string channel) &&;
  // Replaces both constraints; an absent argument clears its member.
  ConsentReceiptBuilder set_constraints(std::optional<std::int64_t> max_downloads,
                                        std::optional<std::vector<std::string>> ip_allowlist) &&;

  // Builds the receipt, signs it with `key_pair` and hashes it.
  ConsentResult<SignedReceipt> build_and_sign(const ConsentKeyPair& key_pair,
                                              std::string_view consent_id,
                                              std::string_view issued_at) &&;
  // The same with an outside signer named by `signer_key_id`. Error: `Signing`
  // carrying the signer's failure text, sanitised.
  ConsentResult<SignedReceipt> build_and_sign_with(std::string_view signer_key_id,
                                                   std::string_view consent_id,
                                                   std::string_view issued_at,
                                                   const SigningOperation& sign) &&;

  // Checks the receipt's signature under `key_pair`. An absent, non-string or
  // empty signature is false; a wrong or mis-sized signature is false.
  // Error: `Verification` when the signature is not canonical standard Base64.
  static ConsentResult<bool> verify_receipt(const qm_base::Json& receipt,
                                            const ConsentKeyPair& key_pair);
  // The same under a bare public key. Errors: `Verification` for undecodable
  // Base64, or for a key that is not a curve point.
  static ConsentResult<bool> verify_receipt_with_public_key(
      const qm_base::Json& receipt, const qm_crypto::Ed25519PublicKey& public_key);

 private:
  qm_base::Json unsigned_document(std::string_view signer_key_id, std::string_view consent_id,
                                  std::string_view issued_at) const;

  std::string individual_ref_;
  std::string session_id_;
  std::vector<std::string> artifact_ids_;
  std::vector<std::string> actions_{"download"};
  std::string purpose_ = "form_share";
  std::string recipient_id_ = "unknown";
  std::string recipient_type_ = "unknown";
  std::string channel_ = "share_link";
  std::optional<std::string> expires_at_;
  std::optional<std::int64_t> max_downloads_;
  std::optional<std::vector<std::string>> ip_allowlist_;
};

}  // namespace qm_consent
