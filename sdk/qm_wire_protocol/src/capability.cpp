#include "qm_wire_protocol/capability.h"

#include <qm_base/encoding.h>
#include <qm_base/json.h>
#include <qm_crypto/crypto.h>

#include <limits>
#include <utility>

namespace qm_wire_protocol::capability {
namespace {

using VK = CapabilityVerifyErrorKind;
using qm_base::Base64Alphabet;
using qm_base::Base64Padding;

std::string b64url(std::span<const std::uint8_t> bytes) {
  return qm_base::base64_encode(bytes, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
}

std::optional<std::vector<std::uint8_t>> from_b64url(std::string_view text) {
  return qm_base::base64_decode(text, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
}

qm_base::Result<CapabilityClaims, CapabilityVerifyError> refuse(VK kind, std::string detail = {}) {
  return qm_base::make_unexpected(CapabilityVerifyError(kind, std::move(detail)));
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

qm_base::Result<std::string, CapabilitySignError> sign(const qm_crypto::Ed25519SigningKey& key,
                                                       std::string_view kid,
                                                       const CapabilityClaims& claims) {
  std::string header = R"({"alg":"EdDSA","kid":)";
  qm_base::write_json_string(header, kid);
  header += R"(,"typ":"JWT"})";
  const std::string claims_json = qm_base::to_json_text(claims);
  std::string token =
      b64url(qm_base::as_bytes(header)) + "." + b64url(qm_base::as_bytes(claims_json));
  const auto signature = key.sign(qm_base::as_bytes(token));
  token += ".";
  token += b64url(signature);
  return token;
}

qm_base::Result<CapabilityClaims, CapabilityVerifyError> verify(std::string_view token,
                                                                qm_crypto::ByteView verifying_key) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return refuse(VK::Malformed);
  const std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) return refuse(VK::Malformed);
  const std::string_view header_segment = token.substr(0, first);
  const std::string_view claims_segment = token.substr(first + 1, second - first - 1);
  const std::string_view signature_segment = token.substr(second + 1);

  const auto header_bytes = from_b64url(header_segment);
  if (!header_bytes) return refuse(VK::Malformed);
  const auto header = qm_base::parse_json(as_text(*header_bytes));
  if (!header) return refuse(VK::Malformed);
  const auto alg = header->is_object() ? qm_base::get_str(*header, "alg") : std::nullopt;
  if (!alg || *alg != "EdDSA") return refuse(VK::UnexpectedAlgorithm);

  const auto signature = from_b64url(signature_segment);
  if (!signature || signature->size() != 64) return refuse(VK::Malformed);
  const std::string_view signing_input = token.substr(0, second);
  const auto valid =
      qm_crypto::verify_signature(*signature, verifying_key, qm_base::as_bytes(signing_input),
                                  qm_crypto::kSignatureAlgorithmEd25519);
  if (!valid || !*valid) return refuse(VK::BadSignature);

  const auto claims_bytes = from_b64url(claims_segment);
  if (!claims_bytes) return refuse(VK::Malformed);
  auto claims = qm_base::read_json_text<CapabilityClaims>(as_text(*claims_bytes));
  if (!claims) return refuse(VK::BadClaims, claims.error().message());
  return std::move(*claims);
}

std::optional<std::string> peek_kid(std::string_view token) {
  const auto header_bytes = from_b64url(token.substr(0, token.find('.')));
  if (!header_bytes) return std::nullopt;
  const auto header = qm_base::parse_json(as_text(*header_bytes));
  if (!header || !header->is_object()) return std::nullopt;
  const auto kid = qm_base::get_str(*header, "kid");
  if (!kid) return std::nullopt;
  return std::string(*kid);
}

qm_base::Result<void, CapabilityClaimsError> check_claims(const CapabilityClaims& claims,
                                                          std::string_view audience,
                                                          std::uint64_t now, std::uint64_t leeway) {
  if (claims.aud != audience) {
    return qm_base::make_unexpected(
        CapabilityClaimsError(CapabilityClaimsErrorKind::WrongAudience));
  }
  std::uint64_t deadline = 0;
  if (__builtin_add_overflow(claims.exp, leeway, &deadline)) {
    deadline = std::numeric_limits<std::uint64_t>::max();
  }
  if (now > deadline) {
    return qm_base::make_unexpected(CapabilityClaimsError(CapabilityClaimsErrorKind::Expired));
  }
  return {};
}

qm_base::Result<CapabilityClaims, CapabilityClaimsError> verify_and_check(
    std::string_view token, qm_crypto::ByteView verifying_key, std::string_view audience,
    std::uint64_t now, std::uint64_t leeway) {
  auto claims = verify(token, verifying_key);
  if (!claims) {
    CapabilityClaimsError e(CapabilityClaimsErrorKind::Token, claims.error().message());
    e.verify_kind = claims.error().kind;
    return qm_base::make_unexpected(std::move(e));
  }
  QM_TRY(check_claims(*claims, audience, now, leeway));
  return std::move(*claims);
}

}  // namespace qm_wire_protocol::capability
