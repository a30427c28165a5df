// Consent references of records and the in-effect test of a snapshot.
#include "qm_vault/consent.h"

#include <qm_consent/snapshot.h>

namespace qm_vault {

CaptureConsentError CaptureConsentError::class_not_allowed(std::string_view snapshot_id,
                                                           std::string_view node_class,
                                                           Where where) {
  return CaptureConsentError(
      CaptureConsentErrorKind::ClassNotAllowed,
      std::string(snapshot_id) + " does not allow " + std::string(node_class), where);
}

CaptureConsentError CaptureConsentError::from_vault(qm_vault_core::VaultError error, Where where) {
  CaptureConsentError out(CaptureConsentErrorKind::Vault, error.message(), where);
  out.vault = std::move(error);
  return out;
}

qm_vault_core::VaultError CaptureConsentError::to_vault_error() const {
  if (kind == CaptureConsentErrorKind::Vault && vault) return *vault;
  return qm_vault_core::VaultError::invalid_input("consent: " + message(), where);
}

std::optional<std::string_view> node_consent_ref(const qm_base::Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find(kConsentRefMember);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  const std::string& ref = it->get_ref<const std::string&>();
  if (ref.empty()) return std::nullopt;
  return std::string_view(ref);
}

void stamp_consent_ref(qm_base::Json& payload, std::string_view snapshot_id) {
  if (!payload.is_object()) return;
  payload[std::string(kConsentRefMember)] = std::string(snapshot_id);
}

bool snapshot_in_effect(const qm_vault_core::DecryptedNode& node, const qm_base::UnixTime& at) {
  if (node.node_type != "ConsentSnapshot") return false;
  if (node.status != "active") return false;
  if (qm_consent::is_revocation(node.payload)) return false;
  const auto expiry = qm_consent::expiry(node.payload);
  if (!expiry) return false;
  if (!expiry->has_value()) return true;
  return at < **expiry;
}

std::string terms_acceptance_dedup_key(std::string_view subject, std::string_view terms_version,
                                       std::string_view terms_text_sha256) {
  std::string key = "consent_snapshot:terms:";
  key.append(subject).append(":").append(terms_version).append(":").append(terms_text_sha256);
  return key;
}

}  // namespace qm_vault
