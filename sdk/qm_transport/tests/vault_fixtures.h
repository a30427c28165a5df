// Shared test material for the vault service tests: a device key that signs
// manifests, manifest and wrap builders, and a blob with its hash.
#pragma once

#include <qm_base/encoding.h>
#include <qm_wire_protocol/vault.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qm_transport/null_snapshot_backend.h"
#include "qm_transport/snapshot_types.h"

namespace qm_transport::testing {

struct DeviceKey {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  explicit DeviceKey(std::uint8_t fill = 7) {
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(fill);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  }
  void sign(qm_wire_protocol::CloudVaultManifest& m) const {
    m.device_did = "did:key:device";
    m.device_pubkey_hex = qm_base::hex_encode(pk);
    const std::string payload = m.canonical_signing_payload();
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         sk.data());
    m.manifest_signature = qm_base::hex_encode(sig);
  }
};

inline std::vector<std::uint8_t> blob_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A signed manifest for `blob` at `version` on top of `prev` (nullopt: the
// first head, "-").
inline qm_wire_protocol::CloudVaultManifest make_manifest(const std::string& account,
                                                          std::uint64_t version,
                                                          const std::vector<std::uint8_t>& blob,
                                                          const std::optional<std::string>& prev,
                                                          const DeviceKey& key = DeviceKey()) {
  qm_wire_protocol::CloudVaultManifest m;
  m.individual_ref = account;
  m.vault_version = version;
  m.vault_blob_hash = sha256_hex(std::span<const std::uint8_t>(blob));
  m.vault_blob_key = NullSnapshotBackend::blob_key(account, version, m.vault_blob_hash);
  m.vault_blob_size_bytes = blob.size();
  m.updated_at = "2025-01-01T00:00:00Z";
  m.epoch = 1;
  m.rotation_counter = 0;
  m.prev_manifest_hash = prev.value_or("-");
  key.sign(m);
  return m;
}

inline qm_wire_protocol::WrappedVMKInput wrap(std::string method, std::string material) {
  return qm_wire_protocol::WrappedVMKInput{std::move(method), std::move(material), std::nullopt};
}

}  // namespace qm_transport::testing
