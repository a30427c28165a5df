// Root operations of the cryptography core: nonces, SHA-256 digests, the
// ordinary Ed25519 signature check.

#include "qm_crypto/crypto.h"

#include <qm_base/encoding.h>

#include "internal.h"
#include "qm_base/digest.h"

namespace qm_crypto {

Bytes generate_nonce(std::size_t n, const qm_base::Env& env) {
  Bytes out(n);
  detail::os_random(env, out);
  return out;
}

qm_base::Result<bool, CryptoError> verify_signature(ByteView signature, ByteView public_key,
                                                    ByteView message, std::string_view algorithm) {
  if (algorithm != kSignatureAlgorithmEd25519) {
    return qm_base::make_unexpected(
        CryptoError{CryptoError::Kind::UnsupportedAlgorithm, std::string(algorithm)});
  }
  if (public_key.size() != detail::kEd25519PublicKeySize) {
    return qm_base::make_unexpected(
        CryptoError{CryptoError::Kind::InvalidPublicKey, "public key must be 32 bytes"});
  }
  if (!detail::ed25519_is_curve_point(public_key)) {
    return qm_base::make_unexpected(CryptoError{CryptoError::Kind::InvalidPublicKey,
                                                std::string(detail::kCannotDecompressPoint)});
  }
  if (signature.size() != detail::kEd25519SignatureSize) {
    return qm_base::make_unexpected(CryptoError{CryptoError::Kind::VerificationFailed, {}});
  }
  return detail::ed25519_verify_ordinary(signature, public_key, message);
}

std::array<std::uint8_t, 32> hash_sha256_bytes(ByteView data) { return qm_base::sha256(data); }

std::string hash_sha256(ByteView data) { return qm_base::hex_encode(hash_sha256_bytes(data)); }

}  // namespace qm_crypto
