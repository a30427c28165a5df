// Sealed blobs as stored in a vault row (24-byte nonce, then ciphertext and
// tag): split and opened as read from disk. A blob that splits joins back to
// the same bytes; the input sealed as plaintext opens back to itself.
#include <array>

#include "fuzz_check.h"
#include "qm_vault_core/crypto.h"
#include "qm_vault_core/crypto_backend.h"

namespace {

const qm_vault_core::ChaChaVaultCryptoBackend& backend() {
  static const qm_vault_core::ChaChaVaultCryptoBackend b;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = qm_fuzz::bytes_of(data, size);
  const std::array<std::uint8_t, 32> vmk = {3, 1, 4, 1, 5};
  const auto key = qm_vault_core::derive_artifact_key(vmk, "Claim");
  const std::string_view aad = "node-1:1";
  const auto aad_bytes =
      qm_fuzz::bytes_of(reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size());

  auto artifact = qm_vault_core::EncryptedArtifact::from_blob(bytes);
  FUZZ_CHECK(artifact.has_value() == (size >= 24));
  if (artifact) {
    const auto blob = artifact->to_blob();
    FUZZ_CHECK(std::equal(blob.begin(), blob.end(), bytes.begin(), bytes.end()));
    if (auto plain = qm_vault_core::decrypt_artifact(backend(), *artifact, key.span(), aad_bytes)) {
      FUZZ_CHECK(plain->size() + 24 + 16 == size);
    }
  }

  auto sealed = qm_vault_core::encrypt_artifact(backend(), bytes, key.span(), aad_bytes);
  FUZZ_CHECK(sealed.has_value());
  auto split = qm_vault_core::EncryptedArtifact::from_blob(sealed->to_blob());
  FUZZ_CHECK(split.has_value());
  auto opened = qm_vault_core::decrypt_artifact(backend(), *split, key.span(), aad_bytes);
  FUZZ_CHECK(opened.has_value());
  FUZZ_CHECK(std::equal(opened->span().begin(), opened->span().end(), bytes.begin(), bytes.end()));
  return 0;
}
