// Passkey and recovery-code wraps of the VMK, the WrappedVMK JSON form, and
// recovery code generation and normalisation.
#include "qm_crypto/vmk_wrap.h"

#include <qm_base/encoding.h>
#include <qm_base/json.h>
#include <qm_base/unicode.h>

#include "internal.h"
#include "qm_crypto/labels.h"

namespace qm_crypto {
namespace {

using Kind = VaultCryptoError::Kind;

constexpr std::size_t kRecoverySaltSize = 32;
constexpr std::string_view kRecoveryCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kRecoveryCodeChars = 26;

VaultCryptoError invalid(std::string detail) {
  return VaultCryptoError{Kind::InvalidInput, std::move(detail)};
}

Bytes seal_blob(Bytes nonce, const Bytes& ciphertext) {
  nonce.insert(nonce.end(), ciphertext.begin(), ciphertext.end());
  return nonce;
}

// Checks a string "aead_scheme" of the parameters; absent or non-string passes.
VaultCryptoResult<void> check_scheme(const std::optional<nlohmann::json>& params) {
  if (auto scheme = read_aead_scheme(params)) return validate_aead_scheme(*scheme);
  return {};
}

VaultCryptoResult<SecretBytes> open_blob(const VaultCryptoBackend& backend, const Bytes& material,
                                         ByteView key, ByteView aad) {
  if (material.size() < kNonceSize)
    return qm_base::make_unexpected(invalid("blob too short for nonce"));
  const ByteView blob(material);
  return backend.decrypt_aead(blob.subspan(kNonceSize), key, blob.first(kNonceSize), aad);
}

}  // namespace

// The parameters are written as json_text writes them: keys sorted and
// escaped (unlike the canonical signing form), since parameters may come from
// outside and a key holding a quotation mark must not add members of its own.
std::string WrappedVMK::to_json_text() const { return qm_base::to_json_text(*this); }

qm_base::Result<WrappedVMK, JsonError> WrappedVMK::from_json_text(std::string_view text) {
  return qm_base::read_json_text<WrappedVMK>(text);
}

VaultCryptoResult<WrappedVMK> wrap_vmk_passkey(const VaultCryptoBackend& backend, ByteView vmk,
                                               ByteView passkey_material,
                                               std::uint64_t rotation_counter) {
  const SecretBytes key = hkdf_sha256_32(passkey_material, as_bytes(labels::kPasskeyWrapSalt),
                                         as_bytes(labels::kPasskeyInfo));
  Bytes nonce = backend.generate_random(kNonceSize);
  const std::string aad = std::string(labels::kPasskeyAadPrefix) + std::to_string(rotation_counter);
  QM_TRY_ASSIGN(auto ciphertext, backend.encrypt_aead(vmk, key.span(), nonce, as_bytes(aad)));
  WrappedVMK wrap;
  wrap.method = std::string(kWrapMethodPasskey);
  wrap.wrapped_key_material = seal_blob(std::move(nonce), ciphertext);
  wrap.kdf_params =
      nlohmann::json{{std::string(kAeadSchemeKey), std::string(kAeadSchemeXChaCha20Poly1305)},
                     {"rotation_counter", rotation_counter},
                     {"salt", std::string(labels::kPasskeyWrapSalt)}};
  return wrap;
}

VaultCryptoResult<SecretBytes> unwrap_vmk_passkey(const VaultCryptoBackend& backend,
                                                  const WrappedVMK& wrap,
                                                  ByteView passkey_material) {
  QM_TRY(check_scheme(wrap.kdf_params));
  // Absent, negative, fractional or not a number: the wrap was made at 0.
  const std::uint64_t counter =
      wrap.kdf_params ? qm_base::get_u64(*wrap.kdf_params, "rotation_counter").value_or(0) : 0;
  const SecretBytes key = hkdf_sha256_32(passkey_material, as_bytes(labels::kPasskeyWrapSalt),
                                         as_bytes(labels::kPasskeyInfo));
  const std::string aad = std::string(labels::kPasskeyAadPrefix) + std::to_string(counter);
  return open_blob(backend, wrap.wrapped_key_material, key.span(), as_bytes(aad));
}

VaultCryptoResult<WrappedVMK> wrap_vmk_recovery(const VaultCryptoBackend& backend, ByteView vmk,
                                                ByteView recovery_code) {
  const Bytes salt = backend.generate_random(kRecoverySaltSize);
  QM_TRY_ASSIGN(auto key, backend.derive_key_argon2id(recovery_code, salt));
  Bytes nonce = backend.generate_random(kNonceSize);
  QM_TRY_ASSIGN(auto ciphertext,
                backend.encrypt_aead(vmk, key.span(), nonce, as_bytes(labels::kRecoveryCodeAad)));
  WrappedVMK wrap;
  wrap.method = std::string(kWrapMethodRecoveryCode);
  wrap.wrapped_key_material = seal_blob(std::move(nonce), ciphertext);
  wrap.kdf_params =
      nlohmann::json{{"salt", qm_base::hex_encode(salt)},
                     {"algorithm", "argon2id"},
                     {std::string(kAeadSchemeKey), std::string(kAeadSchemeXChaCha20Poly1305)}};
  return wrap;
}

VaultCryptoResult<SecretBytes> unwrap_vmk_recovery(const VaultCryptoBackend& backend,
                                                   const WrappedVMK& wrap, ByteView recovery_code) {
  if (!wrap.kdf_params) return qm_base::make_unexpected(invalid("missing KDF salt"));
  QM_TRY(check_scheme(wrap.kdf_params));
  const auto salt_hex = qm_base::get_str(*wrap.kdf_params, "salt");
  if (!salt_hex) return qm_base::make_unexpected(invalid("missing KDF salt"));
  const auto salt = qm_base::hex_decode(*salt_hex);
  if (!salt) return qm_base::make_unexpected(invalid("invalid salt hex"));
  QM_TRY_ASSIGN(auto key, backend.derive_key_argon2id(recovery_code, *salt));
  return open_blob(backend, wrap.wrapped_key_material, key.span(),
                   as_bytes(labels::kRecoveryCodeAad));
}

std::string generate_recovery_code(const qm_base::Env& env) {
  SecretBytes draws(kRecoveryCodeChars);
  detail::os_random(env, draws.span());
  std::string code;
  code.reserve(kRecoveryCodeChars + 4);
  for (std::size_t i = 0; i < kRecoveryCodeChars; ++i) {
    if (i == 5 || i == 10 || i == 15 || i == 20) code.push_back('-');
    // 256 is a multiple of 32, so the low five bits are uniform.
    code.push_back(kRecoveryCodeAlphabet[draws.data()[i] & 0x1F]);
  }
  return code;
}

std::string normalize_recovery_code(std::string_view text) {
  std::string without_hyphens;
  without_hyphens.reserve(text.size());
  for (char c : text) {
    if (c != '-') without_hyphens.push_back(c);
  }
  std::string upper = qm_base::to_upper(without_hyphens);
  wipe(without_hyphens);
  return upper;
}

}  // namespace qm_crypto
