// The one error type of the FHIR layer: bundle writers, authorisation
// support and the ingestion pipeline report their failures with it. Callers
// pass its message on as text. Only the unsupported resource type and the
// refused issuer show their text; the other texts (reader messages, OAuth
// and token-store details) stay out of the display.
#pragma once

#include <cstdint>
#include <string>

#include "qm_base/error.h"
#include "qm_base/result.h"

namespace qm_fhir {

enum class FhirErrorKind : std::uint8_t {
  InvalidResource,
  UnsupportedResourceType,
  Deserialization,
  OAuth,
  Pkce,
  IssuerNotAllowed,
  StateMismatch,
  TokenStore,
  TokenExpired,
  AuthBackendUnavailable,
};

}  // namespace qm_fhir

template <>
struct qm_base::ErrorCases<qm_fhir::FhirErrorKind> {
  using K = qm_fhir::FhirErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidResource, "invalid_resource", "FHIR: invalid resource"},
      {K::UnsupportedResourceType, "unsupported_resource_type",
       "FHIR: unsupported resource type: {}"},
      {K::Deserialization, "deserialization", "FHIR: deserialization error"},
      {K::OAuth, "oauth", "FHIR: OAuth error"},
      {K::Pkce, "pkce", "FHIR: PKCE error"},
      {K::IssuerNotAllowed, "issuer_not_allowed", "FHIR: issuer not in allowlist: {}"},
      {K::StateMismatch, "state_mismatch", "FHIR: state mismatch (CSRF validation failed)"},
      {K::TokenStore, "token_store", "FHIR: token store error"},
      {K::TokenExpired, "token_expired", "FHIR: token expired"},
      {K::AuthBackendUnavailable, "auth_backend_unavailable", "FHIR: auth backend unavailable"},
  };
};

namespace qm_fhir {

struct FhirError : qm_base::Error<FhirErrorKind> {
  using Error::Error;

  static FhirError invalid_resource(std::string what) {
    return {FhirErrorKind::InvalidResource, std::move(what)};
  }
  static FhirError unsupported_resource_type(std::string type) {
    return {FhirErrorKind::UnsupportedResourceType, std::move(type)};
  }
  static FhirError deserialization(std::string reader_message) {
    return {FhirErrorKind::Deserialization, std::move(reader_message)};
  }
  static FhirError oauth(std::string what) { return {FhirErrorKind::OAuth, std::move(what)}; }
  static FhirError pkce(std::string what) { return {FhirErrorKind::Pkce, std::move(what)}; }
  static FhirError issuer_not_allowed(std::string issuer) {
    return {FhirErrorKind::IssuerNotAllowed, std::move(issuer)};
  }
  static FhirError state_mismatch() { return {FhirErrorKind::StateMismatch}; }
  static FhirError token_store(std::string what) {
    return {FhirErrorKind::TokenStore, std::move(what)};
  }
  static FhirError token_expired() { return {FhirErrorKind::TokenExpired}; }
  static FhirError auth_backend_unavailable() { return {FhirErrorKind::AuthBackendUnavailable}; }
};

template <class T>
using FhirResult = qm_base::Result<T, FhirError>;

}  // namespace qm_fhir
