// Anchor envelope checks, canonical text and payload hash.

#include "qm_audit_ledger/anchor.h"

#include <qm_crypto/canonical_json.h>
#include <qm_crypto/crypto.h>

#include <algorithm>

namespace qm_audit_ledger {
namespace {

bool is_lower_hex_64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_tb(std::string_view text) {
  return text.size() == 12 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_purpose_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

AuditResult<void> AnchorEnvelope::validate() const {
  const struct {
    std::string_view name;
    bool ok;
  } checks[] = {
      {"merkle_root", is_lower_hex_64(merkle_root)},
      {"tb", is_tb(tb)},
      {"purpose_id", is_purpose_id(purpose_id)},
      {"policy_hash_ref", is_lower_hex_64(policy_hash_ref)},
      {"batch_manifest_hash", is_lower_hex_64(batch_manifest_hash)},
  };
  for (const auto& check : checks) {
    if (!check.ok) {
      return qm_base::make_unexpected(
          AuditLedgerError(AuditLedgerErrorKind::InvalidAnchorField, std::string(check.name)));
    }
  }
  return {};
}

AuditResult<std::string> AnchorEnvelope::canonical() const {
  return qm_crypto::canonical_json(qm_base::to_json_value(*this));
}

AuditResult<std::string> AnchorEnvelope::tx_payload_hash() const {
  QM_TRY_ASSIGN(const std::string text, canonical());
  return qm_crypto::hash_sha256(text);
}

}  // namespace qm_audit_ledger
