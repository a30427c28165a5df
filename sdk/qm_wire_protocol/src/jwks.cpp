#include "qm_wire_protocol/jwks.h"

#include <qm_base/encoding.h>
#include <qm_crypto/crypto.h>
#include <qm_crypto/identity.h>

#include <algorithm>

namespace qm_wire_protocol {
namespace {

// A point of the curve whose order is small. The signature check refuses
// bytes that are no point at all (InvalidPublicKey) and accepts every point.
bool is_small_order_point(const std::array<std::uint8_t, 32>& key) {
  if (!qm_crypto::is_weak_public_key(key)) return false;
  const std::array<std::uint8_t, 64> no_signature{};
  return qm_crypto::verify_signature(no_signature, key, {}, qm_crypto::kSignatureAlgorithmEd25519)
      .has_value();
}

}  // namespace

qm_base::Result<std::array<std::uint8_t, 32>, JwkDecodeError> Jwk::public_key_bytes() const {
  const auto bytes =
      qm_base::base64_decode(x, qm_base::Base64Alphabet::kUrl, qm_base::Base64Padding::kUnpadded);
  if (!bytes) return qm_base::make_unexpected(JwkDecodeError(JwkDecodeErrorKind::InvalidBase64));
  if (bytes->size() != 32) {
    return qm_base::make_unexpected(JwkDecodeError(JwkDecodeErrorKind::WrongKeyLength));
  }
  std::array<std::uint8_t, 32> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

qm_base::Result<JwkSet, JwkSetError> JwkSet::from_json(std::string_view text) {
  QM_TRY_ASSIGN(JwkSet set, qm_base::read_json_text<JwkSet>(text), [](const qm_base::JsonError& e) {
    return JwkSetError(JwkSetErrorKind::Unreadable, e.message());
  });
  for (const Jwk& key : set.keys) {
    const auto bytes = key.public_key_bytes();
    // Keys whose bytes do not decode are refused when used; a point of small
    // order is refused here, before any token is checked under it.
    if (bytes && is_small_order_point(*bytes)) {
      return qm_base::make_unexpected(JwkSetError(JwkSetErrorKind::SmallOrderKey, key.kid));
    }
  }
  return set;
}

const Jwk* JwkSet::find(std::string_view kid) const {
  for (const Jwk& key : keys) {
    if (key.kid == kid) return &key;
  }
  return nullptr;
}

}  // namespace qm_wire_protocol
