// Consent receipts: vocabulary, canonical text, hashes, the key pair, the
// builder and signature checks.

#include "qm_consent/receipt.h"

#include <qm_base/digest.h>
#include <qm_base/encoding.h>
#include <qm_base/random.h>
#include <qm_crypto/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "signing_failure.h"

namespace qm_consent {
namespace {

using qm_base::Json;

constexpr std::string_view kDelegatedSuffix = ".delegated";
constexpr std::size_t kSignatureBytes = 64;

ConsentError error(ConsentErrorKind kind, std::string detail,
                   qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  return ConsentError(kind, std::move(detail), where);
}

bool is_base64_symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Why a text that the strict decoder refused is not canonical standard Base64.
std::string describe_base64_fault(std::string_view text) {
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    if (!is_base64_symbol(c) || padding > 0) {
      return "invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + " at offset " +
             std::to_string(i);
    }
  }
  if (text.size() % 4 != 0) return "invalid input length";
  if (padding > 2) return "invalid padding";
  return "invalid last symbol: non-zero trailing bits";
}

// The signature bytes of a receipt: nothing when the signature is absent,
// not a string or empty (the receipt is then simply unsigned).
ConsentResult<std::optional<std::vector<std::uint8_t>>> receipt_signature(const Json& receipt) {
  const Json* proofs = qm_base::get_member(receipt, "proofs");
  if (proofs == nullptr) return std::nullopt;
  const std::optional<std::string_view> text = qm_base::get_str(*proofs, "signature");
  if (!text || text->empty()) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = qm_base::base64_decode(*text);
  if (!bytes) {
    return qm_base::make_unexpected(
        error(ConsentErrorKind::Verification, describe_base64_fault(*text)));
  }
  return bytes;
}

// The message a receipt's signature covers: its canonical text with the
// signature set to the empty string.
std::string signed_message(const Json& receipt) {
  Json copy = receipt;
  copy["proofs"]["signature"] = "";
  return canonical_json_consent(copy);
}

std::string hex_of_32(const std::array<std::uint8_t, 4>& bytes) {
  char out[9];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return std::string(out, 8);
}

SignedReceipt finish(Json document, std::span<const std::uint8_t> signature) {
  document["proofs"]["signature"] = qm_base::base64_encode(signature);
  std::string hash = compute_receipt_hash(canonical_json_consent(document));
  return SignedReceipt{std::move(document), std::move(hash)};
}

}  // namespace

bool is_delegated_scope(std::string_view action) {
  if (action.size() <= kDelegatedSuffix.size() || !action.ends_with(kDelegatedSuffix)) {
    return false;
  }
  const std::string_view base = action.substr(0, action.size() - kDelegatedSuffix.size());
  std::string_view last;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = base.find('.', start);
    const std::string_view piece =
        base.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty()) return false;
    last = piece;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return last != "delegated";
}

bool is_receipt_action(std::string_view action) {
  return action == "download" || action == "append_back" || action == "view_metadata" ||
         is_delegated_scope(action);
}

std::string canonical_json_consent(const Json& receipt) {
  Json copy = receipt;
  if (copy.is_object()) {
    auto scope = copy.find("scope");
    if (scope != copy.end() && scope->is_object()) {
      auto ids = scope->find("artifact_ids");
      if (ids != scope->end() && ids->is_array()) {
        const auto key = [](const Json& v) -> std::string_view {
          return qm_base::as_str(v).value_or(std::string_view());
        };
        std::stable_sort(ids->begin(), ids->end(),
                         [&](const Json& a, const Json& b) { return key(a) < key(b); });
      }
    }
  }
  return qm_base::json_text(copy);
}

std::string compute_receipt_hash(std::span<const std::uint8_t> bytes) {
  return qm_base::sha256_hex(bytes);
}

bool verify_receipt_hash(const Json& receipt, std::string_view expected_hash) {
  return compute_receipt_hash(canonical_json_consent(receipt)) == expected_hash;
}

std::string compute_commit_anchor_hash(std::string_view text) {
  return qm_base::hex_encode(
      qm_base::sha256({qm_base::as_bytes("CONSENT_COMMIT"), qm_base::as_bytes(text)}));
}

std::string compute_revoke_anchor_hash(std::string_view first, std::string_view second) {
  return qm_base::hex_encode(qm_base::sha256(
      {qm_base::as_bytes("CONSENT_REVOKE"), qm_base::as_bytes(first), qm_base::as_bytes(second)}));
}

ConsentResult<Json> parse_receipt(std::string_view text) {
  // The strict reader refuses a repeated key in any object ("duplicate key
  // `k`"), so no reader can see a member other than the one that was signed.
  return qm_base::parse_json(text).map_error(
      [](const qm_base::JsonError& e) { return error(ConsentErrorKind::Json, e.message()); });
}

// ---- key pair --------------------------------------------------------------------------

ConsentResult<ConsentKeyPair> ConsentKeyPair::generate(std::optional<std::string> key_id) {
  const auto random_failed = [](const qm_base::RandomError& e) {
    return error(ConsentErrorKind::Signing, e.message());
  };
  QM_TRY_ASSIGN(const qm_base::SecretBytes seed, qm_base::random_secret(32), random_failed);
  if (!key_id) {
    std::array<std::uint8_t, 4> id_bytes{};
    QM_TRY(qm_base::random_bytes(id_bytes), random_failed);
    key_id = "dev_key_" + hex_of_32(id_bytes);
  }
  return ConsentKeyPair(std::move(*key_id), qm_crypto::Ed25519SigningKey::from_seed(seed.span()));
}

qm_crypto::Ed25519Signature ConsentKeyPair::sign(std::span<const std::uint8_t> message) const {
  return key_.sign(message);
}

bool ConsentKeyPair::verify(std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t> signature) const {
  if (signature.size() != kSignatureBytes) return false;
  const auto verified = qm_crypto::verify_signature(signature, key_.public_key(), message,
                                                    qm_crypto::kSignatureAlgorithmEd25519);
  return verified.has_value() && *verified;
}

// ---- builder ---------------------------------------------------------------------------

ConsentReceiptBuilder::ConsentReceiptBuilder(std::string individual_ref, std::string session_id)
    : individual_ref_(std::move(individual_ref)), session_id_(std::move(session_id)) {}

ConsentReceiptBuilder ConsentReceiptBuilder::set_expiry(std::string expires_at) && {
  expires_at_ = std::move(expires_at);
  return std::move(*this);
}

ConsentResult<ConsentReceiptBuilder> ConsentReceiptBuilder::set_actions(
    std::vector<std::string> actions) && {
  for (const std::string& action : actions) {
    if (!is_receipt_action(action)) {
      return qm_base::make_unexpected(error(ConsentErrorKind::InvalidAction, action));
    }
  }
  actions_ = std::move(actions);
  return std::move(*this);
}

ConsentResult<ConsentReceiptBuilder> ConsentReceiptBuilder::set_purpose(std::string purpose) && {
  if (std::find(std::begin(kPurposes), std::end(kPurposes), purpose) == std::end(kPurposes)) {
    return qm_base::make_unexpected(error(ConsentErrorKind::InvalidPurpose, purpose));
  }
  purpose_ = std::move(purpose);
  return std::move(*this);
}

ConsentReceiptBuilder ConsentReceiptBuilder::add_artifact(std::string artifact_id) && {
  artifact_ids_.push_back(std::move(artifact_id));
  return std::move(*this);
}

ConsentReceiptBuilder ConsentReceiptBuilder::add_artifacts(
    std::vector<std::string> artifact_ids) && {
  for (std::string& id : artifact_ids) artifact_ids_.push_back(std::move(id));
  return std::move(*this);
}

ConsentReceiptBuilder ConsentReceiptBuilder::set_recipient(std::string recipient_id,
                                                           std::string recipient_type,
                                                           std::string channel) && {
  recipient_id_ = std::move(recipient_id);
  recipient_type_ = std::move(recipient_type);
  channel_ = std::move(channel);
  return std::move(*this);
}

ConsentReceiptBuilder ConsentReceiptBuilder::set_constraints(
    std::optional<std::int64_t> max_downloads,
    std::optional<std::vector<std::string>> ip_allowlist) && {
  max_downloads_ = max_downloads;
  ip_allowlist_ = std::move(ip_allowlist);
  return std::move(*this);
}

Json ConsentReceiptBuilder::unsigned_document(std::string_view signer_key_id,
                                              std::string_view consent_id,
                                              std::string_view issued_at) const {
  Json doc = Json::object();
  doc["version"] = "1";
  doc["consent_id"] = consent_id;
  doc["individual_ref"] = individual_ref_;
  doc["session_id"] = session_id_;
  doc["issued_at"] = issued_at;
  doc["subject"] = {{"type", "patient"}, {"subject_id", individual_ref_}};
  doc["recipient"] = {
      {"type", recipient_type_}, {"recipient_id", recipient_id_}, {"channel", channel_}};
  doc["purpose"] = purpose_;
  doc["scope"] = {
      {"artifact_ids", artifact_ids_}, {"actions", actions_}, {"data_classes", Json::array()}};
  doc["proofs"] = {
      {"signer_public_key_id", signer_key_id}, {"signature_alg", "ed25519"}, {"signature", ""}};
  if (expires_at_) doc["expires_at"] = *expires_at_;
  if (max_downloads_ || ip_allowlist_) {
    Json constraints = Json::object();
    if (max_downloads_) constraints["max_downloads"] = *max_downloads_;
    if (ip_allowlist_) constraints["ip_allowlist"] = *ip_allowlist_;
    doc["constraints"] = std::move(constraints);
  }
  return doc;
}

ConsentResult<SignedReceipt> ConsentReceiptBuilder::build_and_sign(const ConsentKeyPair& key_pair,
                                                                   std::string_view consent_id,
                                                                   std::string_view issued_at) && {
  Json doc = unsigned_document(key_pair.key_id(), consent_id, issued_at);
  const std::string message = canonical_json_consent(doc);
  const qm_crypto::Ed25519Signature signature = key_pair.sign(qm_base::as_bytes(message));
  return finish(std::move(doc), signature);
}

ConsentResult<SignedReceipt> ConsentReceiptBuilder::build_and_sign_with(
    std::string_view signer_key_id, std::string_view consent_id, std::string_view issued_at,
    const SigningOperation& sign) && {
  Json doc = unsigned_document(signer_key_id, consent_id, issued_at);
  const std::string message = canonical_json_consent(doc);
  QM_TRY_ASSIGN(const qm_crypto::Ed25519Signature signature, sign(qm_base::as_bytes(message)),
                [](const std::string& failure) {
                  return error(ConsentErrorKind::Signing, sanitized_signing_failure(failure));
                });
  return finish(std::move(doc), signature);
}

ConsentResult<bool> ConsentReceiptBuilder::verify_receipt(const Json& receipt,
                                                          const ConsentKeyPair& key_pair) {
  QM_TRY_ASSIGN(const std::optional<std::vector<std::uint8_t>> signature,
                receipt_signature(receipt));
  if (!signature) return false;
  return key_pair.verify(qm_base::as_bytes(signed_message(receipt)), *signature);
}

ConsentResult<bool> ConsentReceiptBuilder::verify_receipt_with_public_key(
    const Json& receipt, const qm_crypto::Ed25519PublicKey& public_key) {
  QM_TRY_ASSIGN(const std::optional<std::vector<std::uint8_t>> signature,
                receipt_signature(receipt));
  if (!signature || signature->size() != kSignatureBytes) return false;
  const std::string message = signed_message(receipt);
  QM_TRY_ASSIGN(const bool verified,
                qm_crypto::verify_signature(*signature, public_key, qm_base::as_bytes(message),
                                            qm_crypto::kSignatureAlgorithmEd25519),
                [](const qm_crypto::CryptoError& e) {
                  return error(ConsentErrorKind::Verification, e.detail);
                });
  return verified;
}

}  // namespace qm_consent
