// The VMK-proof key: an Ed25519 key pair derived deterministically from a
// 32-byte VMK (HKDF salt "zp-vmk-proof-v1", info "ed25519-seed"). Its public
// key may be published; a signature under it proves possession of the VMK
// without revealing it. Also the constrained combine that checks its result
// against a published proof key. Pure functions; any thread.
#pragma once

#include <qm_base/result.h>

#include <string>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"
#include "qm_crypto/shamir.h"

namespace qm_crypto::vmk_proof {

struct VmkProofError {
  enum class Kind { VmkLength, InvalidPublicKey, SignatureLength };
  Kind kind;
  // "VMK must be 32 bytes", "public key is not a valid Ed25519 key",
  // "signature must be 64 bytes".
  std::string message() const;
  bool operator==(const VmkProofError&) const = default;
};

struct CombineVerifiedError {
  enum class Kind { CannotCombine, ProofKeyMismatch };
  Kind kind;
  // "shards cannot be combined", "the combined key does not match the
  // VMK-proof public key".
  std::string message() const;
  bool operator==(const CombineVerifiedError&) const = default;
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
