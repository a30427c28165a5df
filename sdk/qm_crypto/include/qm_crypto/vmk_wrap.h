// Wraps of the vault master key (VMK) for a passkey and for a recovery code,
// and the recovery code itself.
//
// A WrappedVMK is a method name, a sealed blob (24-byte nonce, then the
// ciphertext of the VMK with its tag) and the JSON parameters needed to open
// it. Passkey wraps take their key from HKDF of the passkey material (salt
// "vmk-passkey-wrap-v1", info "passkey") and bind the rotation counter into
// the associated data ("passkey:<counter>"); recovery-code wraps take theirs
// from Argon2id of the code under a random 32-byte salt stored in hex. The
// escrow wrap (escrow_wrap.h) is a third kind of the same record.
//
// Stateless; any thread the backend allows.
#pragma once

#include <qm_base/env.h>
#include <qm_base/record.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {

struct WrappedVMK {
  std::string method;          // "passkey", "recovery_code", "mnemonic_shard"
  Bytes wrapped_key_material;  // nonce || ciphertext with tag (72 bytes for a 32-byte VMK)
  std::optional<nlohmann::json> kdf_params;  // object with keys in sorted order, or absent

  // {"method":...,"wrapped_key_material":[byte,...],"kdf_params":... or null},
  // no white space, members in this order.
  std::string to_json_text() const;
  // Reads that form (members in any order, or the positional array of the
  // members; unknown members ignored, each known member at most once;
  // `kdf_params` may be missing or null).
  static qm_base::Result<WrappedVMK, JsonError> from_json_text(std::string_view text);
};

inline constexpr std::string_view kWrapMethodPasskey = "passkey";
inline constexpr std::string_view kWrapMethodRecoveryCode = "recovery_code";

// Seals the VMK under the passkey material. kdf_params: aead_scheme,
// rotation_counter, salt (the label, informative). Backend errors pass through.
VaultCryptoResult<WrappedVMK> wrap_vmk_passkey(const VaultCryptoBackend& backend, ByteView vmk,
                                               ByteView passkey_material,
                                               std::uint64_t rotation_counter);

// Opens a passkey wrap. A string "aead_scheme" must be the accepted scheme
// (UnsupportedAeadScheme); the counter is "rotation_counter" when it is a
// non-negative integer, else 0. InvalidInput for material shorter than the
// nonce; DecryptionFailed for a wrong material or a changed counter.
[[nodiscard]] VaultCryptoResult<SecretBytes> unwrap_vmk_passkey(const VaultCryptoBackend& backend,
                                                                const WrappedVMK& wrap,
                                                                ByteView passkey_material);

// Seals the VMK under Argon2id of the recovery code (bytes as given, not
// normalised) with a fresh 32-byte salt; associated data "recovery".
VaultCryptoResult<WrappedVMK> wrap_vmk_recovery(const VaultCryptoBackend& backend, ByteView vmk,
                                                ByteView recovery_code);

// Opens a recovery-code wrap. InvalidInput "missing KDF salt" (no parameters,
// or "salt" not a string), "invalid salt hex", or material shorter than the
// nonce; UnsupportedAeadScheme; backend failures pass through.
[[nodiscard]] VaultCryptoResult<SecretBytes> unwrap_vmk_recovery(const VaultCryptoBackend& backend,
                                                                 const WrappedVMK& wrap,
                                                                 ByteView recovery_code);

// A new code: 26 characters of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" in groups of
// 5-5-5-5-6 joined by "-" (30 characters, 130 bits). Secret: wipe when done.
// A failing random source is a ProgrammingError.
std::string generate_recovery_code(const qm_base::Env& env = qm_base::Env::system());

// Removes every "-" and upper-cases the rest by the Unicode rules; other
// characters, spaces included, stay.
std::string normalize_recovery_code(std::string_view text);

}  // namespace qm_crypto

// Every byte of the material is a JSON number; absent parameters are written
// as null.
template <>
struct qm_base::RecordFields<qm_crypto::WrappedVMK> {
  using R = qm_crypto::WrappedVMK;
  static constexpr std::string_view name = "WrappedVMK";
  static inline const auto fields = std::tuple{
      qm_base::required("method", &R::method),
      qm_base::required("wrapped_key_material", &R::wrapped_key_material),
      qm_base::optional("kdf_params", &R::kdf_params, qm_base::WriteAbsent::kNull),
  };
};
