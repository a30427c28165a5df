// The VMK-proof key: an Ed25519 key pair derived deterministically from a
// 32-byte VMK (HKDF salt "zp-vmk-proof-v1", info "ed25519-seed"). Its public
// key may be published; a signature under it proves possession of the VMK
// without revealing it. Also the constrained combine that checks its result
// against a published proof key. Pure functions; any thread.
#pragma once

#include <qm_base/result.h>

#include <cstdint>
#include <string>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"
#include "qm_crypto/shamir.h"

namespace qm_crypto::vmk_proof {

enum class VmkProofErrorKind : std::uint8_t { VmkLength, InvalidPublicKey, SignatureLength };
enum class CombineVerifiedErrorKind : std::uint8_t { CannotCombine, ProofKeyMismatch };

}  // namespace qm_crypto::vmk_proof

template <>
struct qm_base::ErrorCases<qm_crypto::vmk_proof::VmkProofErrorKind> {
  using K = qm_crypto::vmk_proof::VmkProofErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::VmkLength, "vmk_length", "VMK must be 32 bytes"},
      {K::InvalidPublicKey, "invalid_public_key", "public key is not a valid Ed25519 key"},
      {K::SignatureLength, "signature_length", "signature must be 64 bytes"},
  };
};

template <>
struct qm_base::ErrorCases<qm_crypto::vmk_proof::CombineVerifiedErrorKind> {
  using K = qm_crypto::vmk_proof::CombineVerifiedErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::CannotCombine, "cannot_combine", "shards cannot be combined"},
      {K::ProofKeyMismatch, "proof_key_mismatch",
       "the combined key does not match the VMK-proof public key"},
  };
};

namespace qm_crypto::vmk_proof {

struct VmkProofError : qm_base::Error<VmkProofErrorKind> {
  using Error::Error;
};

struct CombineVerifiedError : qm_base::Error<CombineVerifiedErrorKind> {
  using Error::Error;
};

// The proof public key of the VMK; VmkLength unless the VMK is 32 bytes.
qm_base::Result<Ed25519PublicKey, VmkProofError> vmk_proof_public_key(ByteView vmk);

// The proof signature of the message; VmkLength unless the VMK is 32 bytes.
qm_base::Result<Ed25519Signature, VmkProofError> vmk_proof_sign(ByteView vmk, ByteView message);

// Strict Ed25519 verification under a proof public key. Returns true/false;
// InvalidPublicKey when the key is not a curve point (checked first),
// SignatureLength when the signature is not 64 bytes.
[[nodiscard]] qm_base::Result<bool, VmkProofError> vmk_proof_verify(ByteView public_key,
                                                                    ByteView message,
                                                                    ByteView signature);

// Combines two constrained shares and returns the VMK only when its proof key
// equals the expected one (compared in constant time). A combined value that
// fails the check is wiped and never returned.
[[nodiscard]] qm_base::Result<SecretBytes, CombineVerifiedError> combine_constrained_verified(
    const ShamirShard& a, const ShamirShard& b, ByteView expected_public_key);

}  // namespace qm_crypto::vmk_proof
