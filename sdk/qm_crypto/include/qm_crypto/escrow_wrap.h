// The escrow wrap of the vault master key (VMK): a WrappedVMK with method
// "mnemonic_shard" that the vault service keeps for the person who has lost
// every device. Its key needs the 12-word recovery phrase and is bound to the
// Health ID: HKDF (salt "zp-recovery-v1" || Individual DID, info
// "vmk-escrow-wrap") of the phrase seed. The associated data is the canonical
// JSON of encrypted_at, individual_did, method and rotation_counter.
//
// Stateless; any thread the backend allows.
#pragma once

#include <qm_base/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"
#include "qm_crypto/vault_crypto.h"
#include "qm_crypto/vmk_wrap.h"

namespace qm_crypto::escrow_wrap {

inline constexpr std::string_view kWrapMethodMnemonicShard = "mnemonic_shard";

enum class EscrowWrapErrorKind : std::uint8_t {
  IdentityDerivation,  // carries the phrase seed's DidError
  VaultCrypto,         // carries the backend's VaultCryptoError
  InvalidVmkLength,
  EmptyIndividualDid,
  WrongWrapMethod,
  KdfParams,  // carries the detail
  CiphertextTooShort,
};

}  // namespace qm_crypto::escrow_wrap

template <>
struct qm_base::ErrorCases<qm_crypto::escrow_wrap::EscrowWrapErrorKind> {
  using K = qm_crypto::escrow_wrap::EscrowWrapErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::IdentityDerivation, "identity_derivation", "identity derivation failed"},
      {K::VaultCrypto, "vault_crypto", "vault crypto failed"},
      {K::InvalidVmkLength, "invalid_vmk_length", "invalid VMK length"},
      {K::EmptyIndividualDid, "empty_individual_did", "individual_did is empty"},
      {K::WrongWrapMethod, "wrong_wrap_method", "wrong wrap method"},
      {K::KdfParams, "kdf_params", "kdf_params: {}"},
      {K::CiphertextTooShort, "ciphertext_too_short", "ciphertext too short"},
  };
};

namespace qm_crypto::escrow_wrap {

// The display text is the case's sentence; the causes carried by
// IdentityDerivation and VaultCrypto are not shown.
struct EscrowWrapError : qm_base::Error<EscrowWrapErrorKind> {
  using Error::Error;

  std::optional<DidError> identity;        // IdentityDerivation only
  std::optional<VaultCryptoError> crypto;  // VaultCrypto only

  static EscrowWrapError identity_derivation(DidError cause) {
    EscrowWrapError error(Kind::IdentityDerivation);
    error.identity = std::move(cause);
    return error;
  }
  static EscrowWrapError vault_crypto(VaultCryptoError cause) {
    EscrowWrapError error(Kind::VaultCrypto);
    error.crypto = std::move(cause);
    return error;
  }
  static EscrowWrapError kdf_params(std::string detail) {
    return EscrowWrapError(Kind::KdfParams, std::move(detail));
  }
};

template <class T>
using EscrowResult = qm_base::Result<T, EscrowWrapError>;

// The 32-byte escrow key of the phrase and Individual DID. EmptyIndividualDid
// for a DID that is blank after trimming (the DID is otherwise used
// unchanged); IdentityDerivation when the phrase seed cannot be derived.
EscrowResult<SecretBytes> derive_k_recovery(const VaultCryptoBackend& backend,
                                            std::string_view phrase,
                                            std::string_view individual_did);

// Seals a 32-byte VMK (InvalidVmkLength otherwise, checked first).
EscrowResult<WrappedVMK> wrap_vmk_for_layer4(const VaultCryptoBackend& backend, ByteView vmk,
                                             std::string_view phrase,
                                             std::string_view individual_did,
                                             std::uint64_t rotation_counter,
                                             std::string_view encrypted_at);

// Opens an escrow wrap after checking its method and parameters (the first
// failed check decides). A wrong phrase, another Health ID's wrap or altered
// parameters end in VaultCrypto at the open.
[[nodiscard]] EscrowResult<SecretBytes> unwrap_vmk_for_layer4(const VaultCryptoBackend& backend,
                                                              const WrappedVMK& wrap,
                                                              std::string_view phrase,
                                                              std::string_view individual_did);

}  // namespace qm_crypto::escrow_wrap
