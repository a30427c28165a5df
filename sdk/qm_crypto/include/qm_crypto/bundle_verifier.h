// Verification of a signed bundle manifest: a trusted Ed25519 signer, its
// signature over the bundle hash text, the bundle's SHA-256 and, when the
// modules are given, each listed module's SHA-256.
//
// Answers are true/false for an untrusted signer, a bad signature or a wrong
// bundle hash; CryptoError for a malformed key or signature, a missing module
// or a wrong module hash. A BundleVerifier is immutable and may be shared
// between threads.
#pragma once

#include <qm_base/json.h>
#include <qm_base/record.h>
#include <qm_base/result.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qm_crypto/bytes.h"
#include "qm_crypto/crypto.h"

namespace qm_crypto {

struct ManifestEntry {
  std::string name;  // the module's key in the module map
  std::string hash;  // SHA-256 of the module, 64 lower-case hex digits

  // Reads {"name": ..., "hash": ...} or ["<name>", "<hash>"] (record name
  // "ManifestEntry").
  static qm_base::Result<ManifestEntry, qm_base::JsonError> from_json(std::string_view text);
};

struct BundleManifest {
  std::string bundle_hash;  // SHA-256 of the bundle, lower-case hex; also the signed message
  Bytes signer;             // 32-byte Ed25519 public key
  Bytes signature;          // 64-byte signature of the bundle_hash text
  std::vector<ManifestEntry> modules;
};

using ModuleMap = std::map<std::string, Bytes, std::less<>>;

class BundleVerifier {
 public:
  explicit BundleVerifier(std::vector<Bytes> trusted_signers)
      : trusted_signers_(std::move(trusted_signers)) {}

  const std::vector<Bytes>& trusted_signers() const { return trusted_signers_; }

  // Signer trusted, signature valid, bundle hash exact, and (when `modules` is
  // given) every listed module present with its exact hash.
  [[nodiscard]] qm_base::Result<bool, CryptoError> verify_bundle(
      const BundleManifest& manifest, ByteView bundle, const ModuleMap* modules = nullptr) const;
  // hash_sha256(bundle) == expected, exactly (lower case).
  bool verify_bundle_hash(std::string_view expected_hash, ByteView bundle) const;
  // MissingModule or ModuleHashMismatch for the first listed module that fails.
  [[nodiscard]] qm_base::Result<bool, CryptoError> verify_module_hashes(
      const BundleManifest& manifest, const ModuleMap& modules) const;
  // Signer trusted and signature valid.
  [[nodiscard]] qm_base::Result<bool, CryptoError> verify_manifest_signature(
      const BundleManifest& manifest) const;

 private:
  bool is_trusted(ByteView signer) const;
  std::vector<Bytes> trusted_signers_;
};

}  // namespace qm_crypto

template <>
struct qm_base::RecordFields<qm_crypto::ManifestEntry> {
  using R = qm_crypto::ManifestEntry;
  static constexpr std::string_view name = "ManifestEntry";
  static inline const auto fields = std::tuple{
      qm_base::required("name", &R::name),
      qm_base::required("hash", &R::hash),
  };
};
