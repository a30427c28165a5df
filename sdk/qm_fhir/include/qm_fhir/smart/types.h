// The records of a SMART App Launch authorisation: the authorisation request
// (OAuth 2.0 with PKCE), the token request and response of the code exchange,
// and a server's SMART configuration document, each read from and written as
// the JSON the standards define (member names as they spell them).
//
// Authorisation codes, verifiers and tokens are secrets: they are held in
// wiping memory (qm_base::SecretBytes), so these records move but do not copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/record.h"
#include "qm_base/secret.h"

namespace qm_fhir::smart {

// The parameters of one authorisation request (RFC 6749 4.1.1, RFC 7636 4.3,
// SMART App Launch's "aud").
struct AuthorizeParams {
  std::string response_type;
  std::string client_id;
  std::string redirect_uri;
  std::string scope;
  std::string state;
  std::string aud;
  std::string code_challenge;
  std::string code_challenge_method;

  // "code", the six texts in order, "S256".
  static AuthorizeParams new_pkce_s256(std::string_view client_id, std::string_view redirect_uri,
                                       std::string_view scope, std::string_view state,
                                       std::string_view aud, std::string_view code_challenge);

  friend bool operator==(const AuthorizeParams&, const AuthorizeParams&) = default;
};

// The authorisation-code token request (RFC 6749 4.1.3) with the PKCE
// verifier (RFC 7636 4.5).
struct TokenRequest {
  std::string grant_type;  // "authorization_code"
  qm_base::SecretBytes code;
  std::string redirect_uri;
  std::string client_id;
  qm_base::SecretBytes code_verifier;
};

// The token endpoint's successful response (RFC 6749 5.1), with the launch
// context a SMART server adds.
struct TokenResponse {
  qm_base::SecretBytes access_token;
  std::string token_type;
  std::optional<std::uint64_t> expires_in;
  std::optional<qm_base::SecretBytes> refresh_token;
  std::optional<std::string> scope;
  std::optional<qm_base::SecretBytes> id_token;
  std::optional<std::string> patient;
  std::optional<std::string> encounter;
};

// A FHIR server's SMART configuration (.well-known/smart-configuration).
struct SmartConfiguration {
  std::optional<std::string> issuer;
  std::optional<std::string> jwks_uri;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::string> introspection_endpoint;
  std::optional<std::string> management_endpoint;
  std::optional<std::vector<std::string>> grant_types_supported;
  std::optional<std::vector<std::string>> token_endpoint_auth_methods_supported;
  std::optional<std::vector<std::string>> scopes_supported;
  std::optional<std::vector<std::string>> response_types_supported;
  std::optional<std::vector<std::string>> capabilities;
  std::optional<std::vector<std::string>> code_challenge_methods_supported;
};

// The JSON form of a secret text member: a JSON string, read into and
// written from wiping memory.
qm_base::JsonCodec<qm_base::SecretBytes> secret_text_json();

}  // namespace qm_fhir::smart

template <>
struct qm_base::RecordFields<qm_fhir::smart::AuthorizeParams> {
  using T = qm_fhir::smart::AuthorizeParams;
  static constexpr std::string_view name = "AuthorizeParams";
  static inline const auto fields = std::tuple{
      qm_base::required("response_type", &T::response_type),
      qm_base::required("client_id", &T::client_id),
      qm_base::required("redirect_uri", &T::redirect_uri),
      qm_base::required("scope", &T::scope),
      qm_base::required("state", &T::state),
      qm_base::required("aud", &T::aud),
      qm_base::required("code_challenge", &T::code_challenge),
      qm_base::required("code_challenge_method", &T::code_challenge_method),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::smart::TokenRequest> {
  using T = qm_fhir::smart::TokenRequest;
  static constexpr std::string_view name = "TokenRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("grant_type", &T::grant_type),
      qm_base::required("code", &T::code, qm_fhir::smart::secret_text_json()),
      qm_base::required("redirect_uri", &T::redirect_uri),
      qm_base::required("client_id", &T::client_id),
      qm_base::required("code_verifier", &T::code_verifier, qm_fhir::smart::secret_text_json()),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::smart::TokenResponse> {
  using T = qm_fhir::smart::TokenResponse;
  static constexpr std::string_view name = "TokenResponse";
  static inline const auto fields = std::tuple{
      qm_base::required("access_token", &T::access_token, qm_fhir::smart::secret_text_json()),
      qm_base::required("token_type", &T::token_type),
      qm_base::optional("expires_in", &T::expires_in),
      qm_base::optional("refresh_token", &T::refresh_token, {}, qm_fhir::smart::secret_text_json()),
      qm_base::optional("scope", &T::scope),
      qm_base::optional("id_token", &T::id_token, {}, qm_fhir::smart::secret_text_json()),
      qm_base::optional("patient", &T::patient),
      qm_base::optional("encounter", &T::encounter),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::smart::SmartConfiguration> {
  using T = qm_fhir::smart::SmartConfiguration;
  static constexpr std::string_view name = "SmartConfiguration";
  static inline const auto fields = std::tuple{
      qm_base::optional("issuer", &T::issuer),
      qm_base::optional("jwks_uri", &T::jwks_uri),
      qm_base::required("authorization_endpoint", &T::authorization_endpoint),
      qm_base::required("token_endpoint", &T::token_endpoint),
      qm_base::optional("registration_endpoint", &T::registration_endpoint),
      qm_base::optional("revocation_endpoint", &T::revocation_endpoint),
      qm_base::optional("introspection_endpoint", &T::introspection_endpoint),
      qm_base::optional("management_endpoint", &T::management_endpoint),
      qm_base::optional("grant_types_supported", &T::grant_types_supported),
      qm_base::optional("token_endpoint_auth_methods_supported",
                        &T::token_endpoint_auth_methods_supported),
      qm_base::optional("scopes_supported", &T::scopes_supported),
      qm_base::optional("response_types_supported", &T::response_types_supported),
      qm_base::optional("capabilities", &T::capabilities),
      qm_base::optional("code_challenge_methods_supported", &T::code_challenge_methods_supported),
  };
};
