// Capability tokens: compact JSON Web Tokens signed with Ed25519 ("EdDSA"),
// minted by the vault service and presented to the egress gateway and other
// services.
//
// Token: base64url(header) "." base64url(claims) "." base64url(signature),
// URL-safe alphabet without padding. Header, byte for byte:
// {"alg":"EdDSA","kid":<kid>,"typ":"JWT"}. Claims: the nine members of
// `CapabilityClaims` in declaration order.
//
// `verify` checks the signature and reads the claims; it compares no claim
// with anything. Every party that accepts a token calls `check_claims` (or
// `verify_and_check`, which does both) for the audience and the expiry; a
// token is never accepted on `verify` alone.
//
// Thread safety: pure functions.
#pragma once

#include <qm_base/error.h>
#include <qm_base/record.h>
#include <qm_base/result.h>
#include <qm_crypto/bytes.h>
#include <qm_crypto/identity.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm_wire_protocol {

struct CapabilityClaims {
  std::string iss;
  std::string sub;
  std::string aud;
  std::uint64_t iat = 0;
  std::uint64_t nbf = 0;
  std::uint64_t exp = 0;
  std::string jti;
  std::string session_id;
  std::string scope;

  friend bool operator==(const CapabilityClaims&, const CapabilityClaims&) = default;
};

enum class CapabilitySignErrorKind : std::uint8_t { HeaderSerialization, ClaimsSerialization };
enum class CapabilityVerifyErrorKind : std::uint8_t {
  Malformed,
  UnexpectedAlgorithm,
  BadSignature,
  BadClaims,
};
enum class CapabilityClaimsErrorKind : std::uint8_t { Token, WrongAudience, Expired };

}  // namespace qm_wire_protocol

template <>
struct qm_base::ErrorCases<qm_wire_protocol::CapabilitySignErrorKind> {
  using K = qm_wire_protocol::CapabilitySignErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::HeaderSerialization, "header_serialization", "failed to serialize header: {}"},
      {K::ClaimsSerialization, "claims_serialization", "failed to serialize claims: {}"},
  };
};

template <>
struct qm_base::ErrorCases<qm_wire_protocol::CapabilityVerifyErrorKind> {
  using K = qm_wire_protocol::CapabilityVerifyErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Malformed, "malformed", "token is malformed"},
      {K::UnexpectedAlgorithm, "unexpected_algorithm", "unexpected algorithm (expected EdDSA)"},
      {K::BadSignature, "bad_signature", "signature does not verify"},
      {K::BadClaims, "bad_claims", "failed to deserialize claims: {}"},
  };
};

template <>
struct qm_base::ErrorCases<qm_wire_protocol::CapabilityClaimsErrorKind> {
  using K = qm_wire_protocol::CapabilityClaimsErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Token, "token", "{}"},
      {K::WrongAudience, "wrong_audience", "token is meant for another audience"},
      {K::Expired, "expired", "token has expired"},
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::CapabilityClaims> {
  using R = qm_wire_protocol::CapabilityClaims;
  static constexpr std::string_view name = "CapabilityClaims";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("iss", &R::iss),     qm_base::required("sub", &R::sub),
      qm_base::required("aud", &R::aud),     qm_base::required("iat", &R::iat),
      qm_base::required("nbf", &R::nbf),     qm_base::required("exp", &R::exp),
      qm_base::required("jti", &R::jti),     qm_base::required("session_id", &R::session_id),
      qm_base::required("scope", &R::scope),
  };
};

namespace qm_wire_protocol {

struct CapabilitySignError : qm_base::Error<CapabilitySignErrorKind> {
  using Error::Error;
};
struct CapabilityVerifyError : qm_base::Error<CapabilityVerifyErrorKind> {
  using Error::Error;
};
// A refused token: `Token` carries the signature check's error.
struct CapabilityClaimsError : qm_base::Error<CapabilityClaimsErrorKind> {
  using Error::Error;
  std::optional<CapabilityVerifyErrorKind> verify_kind;
};

namespace capability {

qm_base::Result<std::string, CapabilitySignError> sign(const qm_crypto::Ed25519SigningKey& key,
                                                       std::string_view kid,
                                                       const CapabilityClaims& claims);

// Malformed, UnexpectedAlgorithm, BadSignature, BadClaims, in that order of
// checking. Ordinary RFC 8032 verification.
qm_base::Result<CapabilityClaims, CapabilityVerifyError> verify(std::string_view token,
                                                                qm_crypto::ByteView verifying_key);

// The header's "kid", without any check of the signature.
std::optional<std::string> peek_kid(std::string_view token);

// The audience must equal `audience` exactly, and the token must not have
// expired: `now` (seconds since the Unix epoch) at most `exp` + `leeway`.
qm_base::Result<void, CapabilityClaimsError> check_claims(const CapabilityClaims& claims,
                                                          std::string_view audience,
                                                          std::uint64_t now, std::uint64_t leeway);

// `verify`, then `check_claims`.
qm_base::Result<CapabilityClaims, CapabilityClaimsError> verify_and_check(
    std::string_view token, qm_crypto::ByteView verifying_key, std::string_view audience,
    std::uint64_t now, std::uint64_t leeway);

}  // namespace capability
}  // namespace qm_wire_protocol
