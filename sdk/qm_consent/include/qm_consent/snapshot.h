// Consent snapshots: the JSON payload of the vault record that states a
// consent the person gave (or took back) at a point in time.
//
// Five kinds, named by "extensions"."consent_kind": "onboarding_capture",
// "clinician_delegation", "ai_features", "terms_acceptance" and "revocation".
// The builders make fresh payloads; the readers answer what the rest of the
// core asks of a stored payload. A missing member, or one of the wrong JSON
// type, counts as absent; only `expiry` can fail.
//
// Thread safety: pure functions over values owned or borrowed by the caller.
#pragma once

#include <qm_base/error.h>
#include <qm_base/json.h>
#include <qm_base/result.h>
#include <qm_base/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_consent {

enum class TermsAcceptanceInputErrorKind : std::uint8_t {
  InvalidVersion,
  InvalidTextHash,
  InvalidAcceptedAt
};
enum class AiFeaturesConsentInputErrorKind : std::uint8_t { InvalidVersion, InvalidTextHash };
enum class ExpiryErrorKind : std::uint8_t { NotAString, Unparseable };

}  // namespace qm_consent

template <>
struct qm_base::ErrorCases<qm_consent::TermsAcceptanceInputErrorKind> {
  using K = qm_consent::TermsAcceptanceInputErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidVersion, "invalid_version", "terms version is not a short ASCII label"},
      {K::InvalidTextHash, "invalid_text_hash",
       "terms text hash is not a lowercase SHA-256 hex digest"},
      {K::InvalidAcceptedAt, "invalid_accepted_at", "terms acceptance time is not RFC 3339"},
  };
};

template <>
struct qm_base::ErrorCases<qm_consent::AiFeaturesConsentInputErrorKind> {
  using K = qm_consent::AiFeaturesConsentInputErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidVersion, "invalid_version", "consent text version is not a short ASCII label"},
      {K::InvalidTextHash, "invalid_text_hash",
       "consent text hash is not a lowercase SHA-256 hex digest"},
  };
};

// The detail of `Unparseable` is the expiry text, ": " and why it does not read.
template <>
struct qm_base::ErrorCases<qm_consent::ExpiryErrorKind> {
  using K = qm_consent::ExpiryErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NotAString, "expiry_not_a_string", "expiry is not a string"},
      {K::Unparseable, "expiry_unparseable", "expiry {}"},
  };
};

namespace qm_consent {

struct TermsAcceptanceInputError : qm_base::Error<TermsAcceptanceInputErrorKind> {
  using Error::Error;
};
struct AiFeaturesConsentInputError : qm_base::Error<AiFeaturesConsentInputErrorKind> {
  using Error::Error;
};
struct ExpiryError : qm_base::Error<ExpiryErrorKind> {
  using Error::Error;
};

// What a delegation payload is built from (filled from a verified receipt).
struct DelegationSnapshotInput {
  std::vector<qm_base::Json> recipients;
  std::string_view signed_by_ref;
  std::string_view valid_from;
  std::string_view valid_to;
  const qm_base::Json& consent_receipt;
  std::string_view signature_hash;
  std::string_view consent_id;
  std::string_view share_id;
  std::string_view grant_id;
  std::vector<std::string> scopes;
};

// A terms acceptance read back from a stored payload.
struct TermsAcceptanceRecord {
  std::string terms_version;
  std::string terms_accepted_at;
  std::optional<std::string> terms_text_sha256;
  bool from_ai_features = false;

  friend bool operator==(const TermsAcceptanceRecord&, const TermsAcceptanceRecord&) = default;
};

// "YYYY-MM-DDTHH:MM:SSZ" of a UTC instant; a fraction of a second is dropped
// (the instant's seconds are floored, so before 1970 too the text is the
// whole second at or before the instant). REQUIRES: a year the calendar can
// write (ProgrammingError otherwise; every parsed or clock time is one).
std::string rfc3339_seconds(const qm_base::UnixTime& instant);

// The fixed scopes: deny all records, and allow the six node types of capture.
qm_base::Json delegation_scope();
qm_base::Json onboarding_scope();

// The members every kind shares, with the kind's policy and extensions.
// `extensions` must be an object.
qm_base::Json base_snapshot_payload(std::string_view subject_ref, std::string_view effective_at,
                                    qm_base::Json policy, qm_base::Json extensions);

qm_base::Json onboarding_snapshot_payload(std::string_view subject_ref,
                                          std::string_view effective_at);
// Checks the version label, then the text hash.
qm_base::Result<qm_base::Json, AiFeaturesConsentInputError> ai_features_snapshot_payload(
    std::string_view subject_ref, std::string_view effective_at,
    std::string_view consent_text_version, std::string_view consent_text_sha256);
// Checks the version label, the text hash and the acceptance time, in that
// order; the time is stored normalised to UTC whole seconds.
qm_base::Result<qm_base::Json, TermsAcceptanceInputError> terms_acceptance_snapshot_payload(
    std::string_view subject_ref, std::string_view terms_version,
    std::string_view terms_text_sha256, std::string_view accepted_at);
qm_base::Json delegation_snapshot_payload(const DelegationSnapshotInput& input);
qm_base::Json revocation_snapshot_payload(const qm_base::Json& revoked, std::string_view revokes,
                                          std::string_view revoked_by_ref,
                                          std::string_view revoked_at, std::string_view reason);

// ---- readers ---------------------------------------------------------------------------

std::optional<std::string> consent_kind(const qm_base::Json& payload);
std::optional<std::string> extension_str(const qm_base::Json& payload, std::string_view key);
// Kind "revocation", or "policy"."revocation"."revoked" the boolean true.
bool is_revocation(const qm_base::Json& payload);
// Kind "onboarding_capture" with "patient_request" among the purposes of use.
bool is_capture_consent(const qm_base::Json& payload);
bool is_terms_acceptance(const qm_base::Json& payload);
bool is_ai_features_consent(const qm_base::Json& payload);
// Whether the payload's scopes allow a record of `node_type` in `ring`: a
// matching deny (or a deny of an unknown kind) refuses at once, otherwise any
// matching allow allows; no scopes allow nothing.
bool scopes_allow(const qm_base::Json& payload, std::string_view node_type, std::string_view ring);
// The terms acceptance a terms or AI-features payload carries, if any.
std::optional<TermsAcceptanceRecord> terms_acceptance_in(const qm_base::Json& payload);
// The earlier of the top-level "expires_at" and "policy"."constraints"."valid_to"
// (null counts as absent), or nothing when neither is there.
qm_base::Result<std::optional<qm_base::UnixTime>, ExpiryError> expiry(const qm_base::Json& payload);

}  // namespace qm_consent
