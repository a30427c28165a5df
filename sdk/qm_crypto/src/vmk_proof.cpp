// The VMK-proof key: derivation, signing, strict verification and the
// verified constrained combine.
#include "qm_crypto/vmk_proof.h"

#include "internal.h"
#include "qm_crypto/labels.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto::vmk_proof {
namespace {

qm_base::Result<Ed25519SigningKey, VmkProofError> vmk_proof_signing_key(ByteView vmk) {
  if (vmk.size() != kKeySize)
    return qm_base::make_unexpected(VmkProofError{VmkProofError::Kind::VmkLength});
  const SecretBytes seed =
      hkdf_sha256_32(vmk, as_bytes(labels::kVmkProofSalt), as_bytes(labels::kEd25519SeedInfo));
  return Ed25519SigningKey::from_seed(seed.span());
}

}  // namespace

qm_base::Result<Ed25519PublicKey, VmkProofError> vmk_proof_public_key(ByteView vmk) {
  QM_TRY_ASSIGN(auto key, vmk_proof_signing_key(vmk));
  return key.public_key();
}

qm_base::Result<Ed25519Signature, VmkProofError> vmk_proof_sign(ByteView vmk, ByteView message) {
  QM_TRY_ASSIGN(auto key, vmk_proof_signing_key(vmk));
  return key.sign(message);
}

qm_base::Result<bool, VmkProofError> vmk_proof_verify(ByteView public_key, ByteView message,
                                                      ByteView signature) {
  if (public_key.size() != detail::kEd25519PublicKeySize ||
      !detail::ed25519_is_curve_point(public_key)) {
    return qm_base::make_unexpected(VmkProofError{VmkProofError::Kind::InvalidPublicKey});
  }
  if (signature.size() != detail::kEd25519SignatureSize) {
    return qm_base::make_unexpected(VmkProofError{VmkProofError::Kind::SignatureLength});
  }
  return detail::ed25519_verify_strict(signature, public_key, message);
}

qm_base::Result<SecretBytes, CombineVerifiedError> combine_constrained_verified(
    const ShamirShard& a, const ShamirShard& b, ByteView expected_public_key) {
  using Kind = CombineVerifiedError::Kind;
  auto vmk = shamir::combine_constrained(a, b);
  if (!vmk) return qm_base::make_unexpected(CombineVerifiedError{Kind::CannotCombine});
  auto derived = vmk_proof_public_key(vmk->span());
  if (!derived) {
    vmk->clear();
    return qm_base::make_unexpected(CombineVerifiedError{Kind::CannotCombine});
  }
  if (!ct_equal(ByteView(derived->data(), derived->size()), expected_public_key)) {
    vmk->clear();
    return qm_base::make_unexpected(CombineVerifiedError{Kind::ProofKeyMismatch});
  }
  return std::move(*vmk);
}

}  // namespace qm_crypto::vmk_proof
