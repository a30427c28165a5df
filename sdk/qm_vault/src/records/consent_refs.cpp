// Consent reference of a record payload and the Terms acceptance dedup key.
#include "qm_vault/consent_refs.h"

namespace qm_vault {

std::optional<std::string_view> node_consent_ref(const qm_base::Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find("consent_snapshot_ref");
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  const std::string& ref = it->get_ref<const std::string&>();
  if (ref.empty()) return std::nullopt;
  return std::string_view(ref);
}

std::string terms_acceptance_dedup_key(std::string_view subject, std::string_view terms_version,
                                       std::string_view terms_text_sha256) {
  std::string key = "consent_snapshot:terms:";
  key.append(subject).append(":").append(terms_version).append(":").append(terms_text_sha256);
  return key;
}

}  // namespace qm_vault
