// Consent snapshot payloads: the five builders and the readers.

#include "qm_consent/snapshot.h"

#include <algorithm>

namespace qm_consent {
namespace {

using qm_base::Json;

constexpr std::size_t kMaxVersionLabel = 64;
constexpr std::size_t kTextHashLength = 64;

bool is_version_label(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionLabel) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

bool is_text_hash(std::string_view text) {
  return text.size() == kTextHashLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<std::string> normalised_time(std::string_view text) {
  const std::optional<qm_base::Rfc3339> parsed = qm_base::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return rfc3339_seconds(parsed->instant);
}

Json policy(std::string_view purpose, Json scope, Json recipients) {
  return Json{{"purpose_of_use", Json::array({purpose})},
              {"minimum_necessary", true},
              {"scopes", Json::array({std::move(scope)})},
              {"recipients", std::move(recipients)}};
}

const Json* extensions_of(const Json& payload) {
  const Json* ext = qm_base::get_member(payload, "extensions");
  return ext != nullptr && ext->is_object() ? ext : nullptr;
}

bool kind_is(const Json& payload, std::string_view kind) {
  const std::optional<std::string> found = consent_kind(payload);
  return found && *found == kind;
}

// Whether a scope's "value" (a string or an array of strings) names `wanted`.
bool value_names(const Json& scope, std::string_view wanted) {
  const Json* value = qm_base::get_member(scope, "value");
  if (value == nullptr) return false;
  if (const auto text = qm_base::as_str(*value)) return *text == wanted;
  if (const Json::array_t* items = qm_base::as_array(*value)) {
    return std::any_of(items->begin(), items->end(),
                       [&](const Json& item) { return qm_base::as_str(item) == wanted; });
  }
  return false;
}

}  // namespace

std::string rfc3339_seconds(const qm_base::UnixTime& instant) {
  // UnixTime keeps whole seconds floored, so dropping the nanoseconds rounds
  // toward the past on both sides of 1970.
  std::optional<std::string> text = qm_base::format_rfc3339(
      qm_base::UnixTime{instant.seconds, 0}, qm_base::SecondsFormat::Secs, /*use_z=*/true);
  if (!text) throw qm_base::ProgrammingError("instant outside the writable calendar");
  return std::move(*text);
}

Json delegation_scope() { return Json{{"kind", "all"}, {"rule", "deny"}}; }

Json onboarding_scope() {
  return Json{
      {"kind", "node_type"},
      {"rule", "allow"},
      {"value", {"Signal", "LifeMoment", "Claim", "Encounter", "Document", "DerivedArtifact"}}};
}

Json base_snapshot_payload(std::string_view subject_ref, std::string_view effective_at, Json policy,
                           Json extensions) {
  return Json{{"node_class", "Audit"},
              {"node_type", "ConsentSnapshot"},
              {"ring", "R4"},
              {"status", "active"},
              {"subject_ref", subject_ref},
              {"effective_at", effective_at},
              {"policy", std::move(policy)},
              {"extensions", std::move(extensions)}};
}

Json onboarding_snapshot_payload(std::string_view subject_ref, std::string_view effective_at) {
  return base_snapshot_payload(subject_ref, effective_at,
                               policy("patient_request", onboarding_scope(), Json::array()),
                               Json{{"consent_kind", "onboarding_capture"}});
}

qm_base::Result<Json, AiFeaturesConsentInputError> ai_features_snapshot_payload(
    std::string_view subject_ref, std::string_view effective_at,
    std::string_view consent_text_version, std::string_view consent_text_sha256) {
  using K = AiFeaturesConsentInputErrorKind;
  if (!is_version_label(consent_text_version)) {
    return qm_base::make_unexpected(AiFeaturesConsentInputError(K::InvalidVersion));
  }
  if (!is_text_hash(consent_text_sha256)) {
    return qm_base::make_unexpected(AiFeaturesConsentInputError(K::InvalidTextHash));
  }
  Json recipients = Json::array(
      {Json{{"display", "Third-party AI provider"}, {"recipient_kind", "organization"}}});
  Json extensions{{"consent_kind", "ai_features"},
                  {"features", {"veyra_general_knowledge", "visit_prep", "primora"}},
                  {"consent_text_version", consent_text_version},
                  {"consent_text_sha256", consent_text_sha256}};
  return base_snapshot_payload(subject_ref, effective_at,
                               policy("patient_request", delegation_scope(), std::move(recipients)),
                               std::move(extensions));
}

qm_base::Result<Json, TermsAcceptanceInputError> terms_acceptance_snapshot_payload(
    std::string_view subject_ref, std::string_view terms_version,
    std::string_view terms_text_sha256, std::string_view accepted_at) {
  using K = TermsAcceptanceInputErrorKind;
  if (!is_version_label(terms_version)) {
    return qm_base::make_unexpected(TermsAcceptanceInputError(K::InvalidVersion));
  }
  if (!is_text_hash(terms_text_sha256)) {
    return qm_base::make_unexpected(TermsAcceptanceInputError(K::InvalidTextHash));
  }
  const std::optional<std::string> accepted = normalised_time(accepted_at);
  if (!accepted) return qm_base::make_unexpected(TermsAcceptanceInputError(K::InvalidAcceptedAt));
  Json extensions{{"consent_kind", "terms_acceptance"},
                  {"terms_version", terms_version},
                  {"terms_text_sha256", terms_text_sha256},
                  {"terms_accepted_at", *accepted}};
  return base_snapshot_payload(subject_ref, *accepted,
                               policy("other", delegation_scope(), Json::array()),
                               std::move(extensions));
}

Json delegation_snapshot_payload(const DelegationSnapshotInput& input) {
  Json pol = policy("treatment", delegation_scope(), Json(input.recipients));
  pol["constraints"] = Json{{"valid_from", input.valid_from}, {"valid_to", input.valid_to}};
  Json extensions{{"consent_kind", "clinician_delegation"},
                  {"grant_id", input.grant_id},
                  {"share_id", input.share_id},
                  {"scopes", input.scopes},
                  {"consent_id", input.consent_id},
                  {"consent_receipt", input.consent_receipt}};
  Json payload = base_snapshot_payload(input.signed_by_ref, input.valid_from, std::move(pol),
                                       std::move(extensions));
  payload["expires_at"] = input.valid_to;
  payload["attestation"] = Json{{"signed_by_ref", input.signed_by_ref},
                                {"signed_at", input.valid_from},
                                {"signature_hash", input.signature_hash}};
  return payload;
}

Json revocation_snapshot_payload(const Json& revoked, std::string_view revokes,
                                 std::string_view revoked_by_ref, std::string_view revoked_at,
                                 std::string_view reason) {
  const Json* old_policy = qm_base::get_member(revoked, "policy");
  Json pol = old_policy != nullptr && old_policy->is_object() ? *old_policy : Json::object();
  pol["revocation"] = Json{{"revoked", true},
                           {"revoked_at", revoked_at},
                           {"revoked_by_ref", revoked_by_ref},
                           {"reason", reason}};
  Json extensions{{"consent_kind", "revocation"}, {"revokes", revokes}};
  if (const Json* old = extensions_of(revoked)) {
    for (const char* key : {"grant_id", "share_id", "consent_id"}) {
      if (const Json* member = qm_base::get_member(*old, key)) extensions[key] = *member;
    }
    if (const Json* kind = qm_base::get_member(*old, "consent_kind")) {
      extensions["revoked_consent_kind"] = *kind;
    }
  }
  return base_snapshot_payload(revoked_by_ref, revoked_at, std::move(pol), std::move(extensions));
}

// ---- readers ---------------------------------------------------------------------------

std::optional<std::string> consent_kind(const Json& payload) {
  return extension_str(payload, "consent_kind");
}

std::optional<std::string> extension_str(const Json& payload, std::string_view key) {
  const Json* ext = extensions_of(payload);
  if (ext == nullptr) return std::nullopt;
  const std::optional<std::string_view> value = qm_base::get_str(*ext, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

bool is_revocation(const Json& payload) {
  if (kind_is(payload, "revocation")) return true;
  const Json* pol = qm_base::get_member(payload, "policy");
  if (pol == nullptr) return false;
  const Json* block = qm_base::get_member(*pol, "revocation");
  return block != nullptr && qm_base::get_bool(*block, "revoked") == true;
}

bool is_capture_consent(const Json& payload) {
  if (!kind_is(payload, "onboarding_capture")) return false;
  const Json* pol = qm_base::get_member(payload, "policy");
  if (pol == nullptr) return false;
  const Json::array_t* purposes = qm_base::get_array(*pol, "purpose_of_use");
  return purposes != nullptr && std::any_of(purposes->begin(), purposes->end(), [](const Json& p) {
           return qm_base::as_str(p) == "patient_request";
         });
}

bool is_terms_acceptance(const Json& payload) { return kind_is(payload, "terms_acceptance"); }

bool is_ai_features_consent(const Json& payload) { return kind_is(payload, "ai_features"); }

bool scopes_allow(const Json& payload, std::string_view node_type, std::string_view ring) {
  const Json* pol = qm_base::get_member(payload, "policy");
  if (pol == nullptr) return false;
  const Json::array_t* scopes = qm_base::get_array(*pol, "scopes");
  if (scopes == nullptr || scopes->empty()) return false;
  bool allowed = false;
  for (const Json& scope : *scopes) {
    const std::optional<std::string_view> rule = qm_base::get_str(scope, "rule");
    const std::optional<std::string_view> kind = qm_base::get_str(scope, "kind");
    bool recognised = true;
    bool matches = false;
    if (kind == "all") {
      matches = true;
    } else if (kind == "node_type") {
      matches = value_names(scope, node_type);
    } else if (kind == "ring") {
      matches = value_names(scope, ring);
    } else {
      recognised = false;
    }
    if (!rule) continue;
    if (!recognised) {
      if (*rule == "deny") return false;
      continue;
    }
    if (*rule == "deny" && matches) return false;
    if (*rule == "allow" && matches) allowed = true;
  }
  return allowed;
}

std::optional<TermsAcceptanceRecord> terms_acceptance_in(const Json& payload) {
  bool from_ai_features = false;
  if (kind_is(payload, "ai_features")) {
    from_ai_features = true;
  } else if (!kind_is(payload, "terms_acceptance")) {
    return std::nullopt;
  }
  const Json& ext = *extensions_of(payload);
  const std::optional<std::string_view> version = qm_base::get_str(ext, "terms_version");
  if (!version || !is_version_label(*version)) return std::nullopt;
  const std::optional<std::string_view> accepted = qm_base::get_str(ext, "terms_accepted_at");
  if (!accepted) return std::nullopt;
  std::optional<std::string> normalised = normalised_time(*accepted);
  if (!normalised) return std::nullopt;
  std::optional<std::string> hash;
  const std::optional<std::string_view> hash_text = qm_base::get_str(ext, "terms_text_sha256");
  if (hash_text && is_text_hash(*hash_text)) {
    hash = std::string(*hash_text);
  } else if (!from_ai_features) {
    return std::nullopt;
  }
  return TermsAcceptanceRecord{std::string(*version), std::move(*normalised), std::move(hash),
                               from_ai_features};
}

qm_base::Result<std::optional<qm_base::UnixTime>, ExpiryError> expiry(const Json& payload) {
  const Json* expires_at = qm_base::get_member(payload, "expires_at");
  const Json* valid_to = nullptr;
  if (const Json* pol = qm_base::get_member(payload, "policy")) {
    if (const Json* constraints = qm_base::get_member(*pol, "constraints")) {
      valid_to = qm_base::get_member(*constraints, "valid_to");
    }
  }
  std::optional<qm_base::UnixTime> earliest;
  for (const Json* candidate : {expires_at, valid_to}) {
    if (candidate == nullptr || candidate->is_null()) continue;
    const std::optional<std::string_view> text = qm_base::as_str(*candidate);
    if (!text) return qm_base::make_unexpected(ExpiryError(ExpiryErrorKind::NotAString));
    const std::optional<qm_base::Rfc3339> parsed = qm_base::parse_rfc3339(*text);
    if (!parsed) {
      return qm_base::make_unexpected(ExpiryError(
          ExpiryErrorKind::Unparseable, std::string(*text) + ": not an RFC 3339 date-time"));
    }
    if (!earliest || parsed->instant < *earliest) earliest = parsed->instant;
  }
  return earliest;
}

}  // namespace qm_consent
