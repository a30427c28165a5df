// The escrow wrap of the VMK under a key from the recovery phrase.
#include "qm_crypto/escrow_wrap.h"

#include <qm_base/json.h>
#include <qm_base/unicode.h>

#include "qm_crypto/canonical_json.h"
#include "qm_crypto/labels.h"
#include "qm_crypto/mnemonic.h"

namespace qm_crypto::escrow_wrap {
namespace {

using Kind = EscrowWrapError::Kind;

EscrowWrapError fail(Kind kind) { return EscrowWrapError(kind); }
EscrowWrapError params_error(std::string detail) {
  return EscrowWrapError::kdf_params(std::move(detail));
}
EscrowWrapError crypto_error(VaultCryptoError error) {
  return EscrowWrapError::vault_crypto(std::move(error));
}

std::string associated_data(std::string_view individual_did, std::uint64_t rotation_counter,
                            std::string_view encrypted_at) {
  const nlohmann::json aad = {{"encrypted_at", std::string(encrypted_at)},
                              {"individual_did", std::string(individual_did)},
                              {"method", std::string(kWrapMethodMnemonicShard)},
                              {"rotation_counter", rotation_counter}};
  return canonical_json(aad);
}

}  // namespace

EscrowResult<SecretBytes> derive_k_recovery(const VaultCryptoBackend& backend,
                                            std::string_view phrase,
                                            std::string_view individual_did) {
  if (qm_base::trim_white_space(individual_did).empty())
    return qm_base::make_unexpected(fail(Kind::EmptyIndividualDid));
  QM_TRY_ASSIGN(auto seed, derive_mnemonic_seed(backend, phrase),
                EscrowWrapError::identity_derivation);
  Bytes salt(labels::kRecoverySaltPrefix.begin(), labels::kRecoverySaltPrefix.end());
  salt.insert(salt.end(), individual_did.begin(), individual_did.end());
  return hkdf_sha256_32(seed.span(), salt, as_bytes(labels::kEscrowKeyInfo));
}

EscrowResult<WrappedVMK> wrap_vmk_for_layer4(const VaultCryptoBackend& backend, ByteView vmk,
                                             std::string_view phrase,
                                             std::string_view individual_did,
                                             std::uint64_t rotation_counter,
                                             std::string_view encrypted_at) {
  if (vmk.size() != kKeySize) return qm_base::make_unexpected(fail(Kind::InvalidVmkLength));
  QM_TRY_ASSIGN(auto key, derive_k_recovery(backend, phrase, individual_did));
  Bytes nonce = backend.generate_random(kNonceSize);
  const std::string aad = associated_data(individual_did, rotation_counter, encrypted_at);
  QM_TRY_ASSIGN(auto ciphertext, backend.encrypt_aead(vmk, key.span(), nonce, as_bytes(aad)),
                crypto_error);
  WrappedVMK wrap;
  wrap.method = std::string(kWrapMethodMnemonicShard);
  wrap.wrapped_key_material = std::move(nonce);
  wrap.wrapped_key_material.insert(wrap.wrapped_key_material.end(), ciphertext.begin(),
                                   ciphertext.end());
  wrap.kdf_params =
      nlohmann::json{{std::string(kAeadSchemeKey), std::string(kAeadSchemeXChaCha20Poly1305)},
                     {"encrypted_at", std::string(encrypted_at)},
                     {"individual_did", std::string(individual_did)},
                     {"method", std::string(kWrapMethodMnemonicShard)},
                     {"rotation_counter", rotation_counter}};
  return wrap;
}

EscrowResult<SecretBytes> unwrap_vmk_for_layer4(const VaultCryptoBackend& backend,
                                                const WrappedVMK& wrap, std::string_view phrase,
                                                std::string_view individual_did) {
  if (wrap.method != kWrapMethodMnemonicShard)
    return qm_base::make_unexpected(fail(Kind::WrongWrapMethod));
  if (!wrap.kdf_params) return qm_base::make_unexpected(params_error("missing kdf_params"));
  const nlohmann::json& params = *wrap.kdf_params;

  // A value that is not an object has none of the entries.
  const auto scheme = qm_base::get_str(params, kAeadSchemeKey);
  if (!scheme) return qm_base::make_unexpected(params_error("missing aead_scheme"));
  if (*scheme != kAeadSchemeXChaCha20Poly1305) {
    return qm_base::make_unexpected(
        params_error("unsupported aead_scheme " + std::string(*scheme)));
  }
  const auto stored_did = qm_base::get_str(params, "individual_did");
  if (!stored_did) return qm_base::make_unexpected(params_error("missing individual_did"));
  if (*stored_did != individual_did)
    return qm_base::make_unexpected(params_error("individual_did mismatch"));
  const auto counter = qm_base::get_u64(params, "rotation_counter");
  if (!counter) return qm_base::make_unexpected(params_error("missing rotation_counter"));
  const auto encrypted_at = qm_base::get_str(params, "encrypted_at");
  if (!encrypted_at) return qm_base::make_unexpected(params_error("missing encrypted_at"));
  const auto method = qm_base::get_str(params, "method");
  if (method && *method != kWrapMethodMnemonicShard) {
    return qm_base::make_unexpected(params_error("method mismatch"));
  }
  if (wrap.wrapped_key_material.size() <= kNonceSize) {
    return qm_base::make_unexpected(fail(Kind::CiphertextTooShort));
  }

  QM_TRY_ASSIGN(auto key, derive_k_recovery(backend, phrase, individual_did));
  const std::string aad = associated_data(individual_did, *counter, *encrypted_at);
  const ByteView material(wrap.wrapped_key_material);
  QM_TRY_ASSIGN(auto vmk,
                backend.decrypt_aead(material.subspan(kNonceSize), key.span(),
                                     material.first(kNonceSize), as_bytes(aad)),
                crypto_error);
  return vmk;
}

}  // namespace qm_crypto::escrow_wrap
