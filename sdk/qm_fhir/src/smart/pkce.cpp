// PKCE verifiers and challenges, OAuth state values and their comparison.
#include "qm_fhir/smart/pkce.h"

#include <array>
#include <cstdint>

#include "qm_base/encoding.h"
#include "qm_base/random.h"
#include "qm_crypto/crypto.h"

namespace qm_fhir::smart {
namespace {

constexpr std::size_t kRandomBytes = 32;

std::string base64url(std::span<const std::uint8_t> bytes) {
  return qm_base::base64_encode(bytes, qm_base::Base64Alphabet::kUrl,
                                qm_base::Base64Padding::kUnpadded);
}

}  // namespace

FhirResult<qm_base::SecretBytes> generate_code_verifier() {
  qm_base::SecretBytes random(kRandomBytes);
  QM_TRY(qm_base::random_bytes(random.span()),
         [](const qm_base::RandomError&) { return FhirError::pkce("random source failed"); });
  std::string text = base64url(random.span());
  qm_base::SecretBytes verifier = qm_base::SecretBytes::from_string(text);
  qm_base::wipe(text);
  return verifier;
}

std::string compute_code_challenge_s256(std::string_view verifier) {
  const std::array<std::uint8_t, 32> digest =
      qm_crypto::hash_sha256_bytes(qm_base::as_bytes(verifier));
  return base64url(digest);
}

FhirResult<std::string> generate_oauth_state() {
  std::array<std::uint8_t, kRandomBytes> random{};
  QM_TRY(qm_base::random_bytes(random),
         [](const qm_base::RandomError&) { return FhirError::oauth("random source failed"); });
  return base64url(random);
}

bool validate_state(std::string_view expected, std::string_view received) {
  if (expected.size() != received.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ received[i]);
  }
  return difference == 0;
}

}  // namespace qm_fhir::smart
