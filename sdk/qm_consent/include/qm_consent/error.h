// The error of consent receipts: each case shows a fixed prefix followed by
// its detail text. The cases after `Json` are raised by the component's
// callers (the consent store and the core interface), not here.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstdint>

namespace qm_consent {

enum class ConsentErrorKind : std::uint8_t {
  InvalidPurpose,
  InvalidAction,
  Signing,
  Verification,
  Json,
  DuplicateConsent,
  ConsentNotFound,
  AlreadyRevoked,
  InvalidScope,
};

}  // namespace qm_consent

template <>
struct qm_base::ErrorCases<qm_consent::ConsentErrorKind> {
  using K = qm_consent::ConsentErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidPurpose, "invalid_purpose", "Invalid purpose: {}"},
      {K::InvalidAction, "invalid_action", "Invalid action: {}"},
      {K::Signing, "signing", "Signing error: {}"},
      {K::Verification, "verification", "Verification error: {}"},
      {K::Json, "json", "JSON error: {}"},
      {K::DuplicateConsent, "duplicate_consent", "Duplicate consent: {}"},
      {K::ConsentNotFound, "consent_not_found", "Consent not found: {}"},
      {K::AlreadyRevoked, "already_revoked", "Consent already revoked: {}"},
      {K::InvalidScope, "invalid_scope", "Invalid scope: {}"},
  };
};

namespace qm_consent {

struct ConsentError : qm_base::Error<ConsentErrorKind> {
  using Error::Error;
};

template <class T>
using ConsentResult = qm_base::Result<T, ConsentError>;

}  // namespace qm_consent
