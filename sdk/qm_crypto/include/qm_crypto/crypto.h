// Root operations of the cryptography core: fresh nonces, SHA-256 digests and
// the ordinary Ed25519 signature check, with the component's root error.
//
// Everything here is a pure function of its arguments (apart from the
// operating system's random source) and may be called from any thread.
#pragma once

#include <qm_base/env.h>
#include <qm_base/result.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"

namespace qm_crypto {

enum class CryptoErrorKind : std::uint8_t {
  UnsupportedAlgorithm,  // carries the algorithm name given
  VerificationFailed,    // no detail
  InvalidPublicKey,      // carries the reason
  SignerNotTrusted,      // no detail
  BundleHashMismatch,    // no detail
  ModuleHashMismatch,    // carries the module name
  MissingModule,         // carries the module name
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::CryptoErrorKind> {
  using K = qm_crypto::CryptoErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::UnsupportedAlgorithm, "unsupported_algorithm",
       "Unsupported signature algorithm: {}. Pinned set: [\"ed25519\"]"},
      {K::VerificationFailed, "verification_failed", "Signature verification failed"},
      {K::InvalidPublicKey, "invalid_public_key", "Invalid public key: {}"},
      {K::SignerNotTrusted, "signer_not_trusted", "Signer not trusted"},
      {K::BundleHashMismatch, "bundle_hash_mismatch", "Bundle hash mismatch"},
      {K::ModuleHashMismatch, "module_hash_mismatch", "Module hash mismatch: {}"},
      {K::MissingModule, "missing_module", "Missing module: {}"},
  };
};

namespace qm_crypto {

// The error of the component's root and of the bundle verifier; message() is
// for example "Invalid public key: public key must be 32 bytes".
struct CryptoError : qm_base::Error<CryptoErrorKind> {
  using Error::Error;
};

// The one signature algorithm accepted by verify_signature.
inline constexpr std::string_view kSignatureAlgorithmEd25519 = "ed25519";

// Returns n bytes from the environment's random source. A failing random
// source is a ProgrammingError (thrown), never a silent fallback.
Bytes generate_nonce(std::size_t n, const qm_base::Env& env = qm_base::Env::system());

// Checks an Ed25519 signature (RFC 8032, the ordinary cofactorless check that
// refuses an unreduced scalar but not small-order keys).
// Returns true/false for a well-formed input; UnsupportedAlgorithm when the
// algorithm is not exactly "ed25519", InvalidPublicKey when the key is not 32
// bytes or not a curve point, VerificationFailed when the signature is not 64
// bytes.
[[nodiscard]] qm_base::Result<bool, CryptoError> verify_signature(ByteView signature,
                                                                  ByteView public_key,
                                                                  ByteView message,
                                                                  std::string_view algorithm);

// SHA-256 of the bytes as 64 lowercase hex digits.
std::string hash_sha256(ByteView data);
inline std::string hash_sha256(std::string_view text) { return hash_sha256(as_bytes(text)); }
// The same digest under the names the sealing records use.
inline std::string compute_vault_hash(ByteView data) { return hash_sha256(data); }
inline std::string compute_content_hash(ByteView data) { return hash_sha256(data); }

// SHA-256 of the bytes as 32 raw bytes.
std::array<std::uint8_t, 32> hash_sha256_bytes(ByteView data);

}  // namespace qm_crypto
