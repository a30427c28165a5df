// DID succession and key epochs.
//
// A Health ID starts as an Individual DID with its Ed25519 key (the root).
// When the Individual key is replaced, a succession link records the move
// from the previous DID to a successor DID; walking the chain of links from a
// trusted root gives the DID and key that speak for the Health ID now. A plain
// link ("rotation_record") is signed by the key it leaves; a recovery link
// ("recovery_succession") is authorised through a staged key epoch: the
// previous Individual key signed the stage naming the epoch's VMK-proof key,
// and whoever holds that epoch's VMK signed the succession.
//
// This module also builds the canonical one-line records of key epochs and
// successions ("kind:key=value|key=value..."), the restricted canonical JSON
// of key-derivation parameters and the hash of a set of VMK wraps.
//
// Everything is a pure function of its arguments and may run on any thread;
// the lookup functions passed in are called on the caller's thread.
#pragma once

#include <qm_base/result.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

// The stage group of a recovery link.
struct SuccessionStage {
  std::string stage_payload;            // a "key_epoch_stage" record
  Bytes stage_signature;                // Ed25519 over stage_payload (64 bytes expected)
  std::uint64_t vmk_proof_epoch = 0;    // the key epoch the stage names
  Ed25519PublicKey vmk_proof_pubkey{};  // that epoch's VMK-proof public key
};

// One step of a succession chain.
struct SuccessionLink {
  std::string previous_did;   // must be the chain's current DID
  std::string successor_did;  // must derive from successor_pubkey
  Ed25519PublicKey successor_pubkey{};
  std::string canonical_payload;  // "rotation_record" or, with a stage, "recovery_succession"
  Bytes signature;                // Ed25519 over canonical_payload (64 bytes expected)
  std::optional<SuccessionStage> stage;  // present only on a recovery link
};

// The Individual DID and key at the end of a chain.
struct ActiveIndividual {
  std::string did;
  Ed25519PublicKey public_key{};
  bool operator==(const ActiveIndividual&) const = default;
};

// One VMK wrap as it enters wrap_set_sha256.
struct WrapForHash {
  std::string method;
  std::string wrapped_key_material;
  std::string kdf_params_canonical_json;
};

enum class SuccessionErrorKind : std::uint8_t {
  PreviousDidMismatch,
  SuccessorDidMismatch,
  PayloadUnbound,
  LinkSignatureInvalid,
  StageUnauthorized,
  ProofKeyMismatch,
  KdfParamsNotCanonical,
  RootMismatch,
  InvalidKeyMaterial,
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::SuccessionErrorKind> {
  using K = qm_crypto::SuccessionErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::PreviousDidMismatch, "previous_did_mismatch",
       "link {}: previous_did does not match the current DID"},
      {K::SuccessorDidMismatch, "successor_did_mismatch",
       "link {}: successor_did does not derive from successor_pubkey"},
      {K::PayloadUnbound, "payload_unbound",
       "link {}: canonical payload does not bind the link's fields"},
      {K::LinkSignatureInvalid, "link_signature_invalid", "link {}: signature invalid"},
      {K::StageUnauthorized, "stage_unauthorized",
       "link {}: stage record does not authorize the proof key"},
      {K::ProofKeyMismatch, "proof_key_mismatch",
       "link {}: proof key does not derive from this device's VMK for the epoch"},
      {K::KdfParamsNotCanonical, "kdf_params_not_canonical",
       "kdf_params are outside the restricted canonical form (integers |n| <= 2^53-1, no "
       "duplicate keys)"},
      {K::RootMismatch, "root_mismatch", "root public key does not derive the root DID"},
      {K::InvalidKeyMaterial, "invalid_key_material", "invalid key material"},
  };
};

namespace qm_crypto {

// Every failure of this module. The link cases carry the 0-based index of
// the failing link; message() is "link <i>: <text>" for them.
struct SuccessionError : qm_base::Error<SuccessionErrorKind> {
  using Error::Error;
  SuccessionError() = default;
  // A failure at link `index`; the index is the detail of the link cases and
  // is kept, not shown, for the others.
  SuccessionError(Kind kind, std::size_t index,
                  qm_base::SourceLocation where = qm_base::SourceLocation::current());

  std::size_t link_index = 0;  // link cases only

  // True for the cases that name the failing link.
  static bool is_link_case(Kind kind) { return kind <= Kind::ProofKeyMismatch; }

  friend bool operator==(const SuccessionError& a, const SuccessionError& b) {
    return static_cast<const Error&>(a) == static_cast<const Error&>(b) &&
           a.link_index == b.link_index;
  }
};

template <class T>
using SuccessionResult = qm_base::Result<T, SuccessionError>;

namespace succession {

// This device's VMK of a key epoch, if it holds one.
using EpochVmkLookup = std::function<std::optional<SecretBytes>(std::uint64_t epoch)>;
// The VMK-proof public key of a key epoch, if the caller knows it.
using ProofKeyLookup = std::function<std::optional<Ed25519PublicKey>(std::uint64_t epoch)>;

// Walks the chain from the root DID and key over the links in order.
// For a recovery link the device's own VMK of the staged epoch, when it holds
// one, must give the link's VMK-proof key. Returns the active DID and key, or
// the first failure: RootMismatch, a link case with its index, or
// InvalidKeyMaterial (a VMK that is not 32 bytes, or a successor key of small
// order, which would let anyone sign the next link).
[[nodiscard]] SuccessionResult<ActiveIndividual> verify_chain(
    std::string_view root_did, const Ed25519PublicKey& root_public_key,
    const std::vector<SuccessionLink>& links, const EpochVmkLookup& epoch_vmk);

// As verify_chain, with the trusted VMK-proof keys given directly.
[[nodiscard]] SuccessionResult<ActiveIndividual> verify_chain_with_proof_keys(
    std::string_view root_did, const Ed25519PublicKey& root_public_key,
    const std::vector<SuccessionLink>& links, const ProofKeyLookup& proof_key);

// The Individual DID text of a public key.
std::string did_for_pubkey(const Ed25519PublicKey& public_key);

// The canonical records. Values are written as given (nothing escaped);
// callers pass DIDs, lower-case hex and RFC 3339 times. An absent stage hash
// is written "-".
std::string key_epoch_stage_payload(std::string_view individual_did, std::uint64_t new_epoch,
                                    std::string_view device_did, std::string_view vmk_proof_pubkey,
                                    const std::optional<std::string>& wrap_set_sha256,
                                    const std::optional<std::string>& snapshot_sha256,
                                    const std::optional<std::string>& srp_verifier_sha256,
                                    std::string_view issued_at);
std::string key_epoch_stage_withdraw_payload(std::string_view individual_did,
                                             std::uint64_t new_epoch, std::string_view device_did,
                                             std::string_view vmk_proof_pubkey,
                                             std::string_view issued_at);
std::string device_key_epoch_payload(std::string_view individual_did, std::string_view device_did,
                                     std::uint64_t epoch, std::string_view issued_at);
std::string recovery_succession_payload(std::string_view individual_did,
                                        std::string_view previous_did,
                                        std::string_view successor_did,
                                        std::string_view successor_pubkey,
                                        std::string_view successor_freeze_control_pubkey,
                                        std::uint64_t key_epoch, std::string_view issued_at);

// The value of `key` in a canonical record of `kind`: the record must start
// with "<kind>:" and have text after it; the rest is split at "|", each piece
// at its first "="; the first piece whose key matches gives the value.
// Returns nothing when the kind differs or no piece matches. The view points
// into `record`.
std::optional<std::string_view> record_field(std::string_view record, std::string_view kind,
                                             std::string_view key);

// The restricted RFC 8785 canonical text of key-derivation parameters:
// top-level null gives ""; integers only, |n| <= 2^53 - 1; object keys in
// ascending UTF-16 code-unit order. Returns KdfParamsNotCanonical for any
// other number.
[[nodiscard]] SuccessionResult<std::string> kdf_params_jcs(const nlohmann::json& value);
// Reads the text strictly (no repeated key, finite numbers, nothing after
// the value) and gives its canonical text, or KdfParamsNotCanonical.
[[nodiscard]] SuccessionResult<std::string> kdf_params_jcs_from_json(std::string_view text);

// SHA-256 over the wraps sorted (stably) by method, then wrapped key material,
// each field written as a 4-byte big-endian length and its bytes.
std::array<std::uint8_t, 32> wrap_set_sha256(const std::vector<WrapForHash>& wraps);

}  // namespace succession
}  // namespace qm_crypto
