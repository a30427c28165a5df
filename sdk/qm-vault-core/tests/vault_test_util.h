// Shared helpers of the vault store tests: temporary directories, keys,
// request builders, raw access to a handle's connection, and a crypto backend
// that fails on its Nth call.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qm_base/sqlite.h"
#include "qm_base/temp_dir.h"
#include "qm_base/testing.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"
#include "vault_internal.h"

namespace qm_vault_core::testing {

namespace sql = qm_base::sqlite;

using qm_base::testing::TempDir;

// A 32-byte key whose bytes are all `fill`.
inline qm_base::SecretBytes key_of(std::uint8_t fill) {
  qm_base::SecretBytes key(32);
  for (auto& b : key.span()) b = fill;
  return key;
}

inline InsertNodeRequest node_request(std::string node_type, Json payload,
                                      std::optional<std::string> dedup_key = std::nullopt) {
  InsertNodeRequest request;
  request.node_type = std::move(node_type);
  request.node_class = "Artifact";
  request.ring = "R2";
  request.schema_version = "0.1";
  request.payload = std::move(payload);
  request.dedup_key = std::move(dedup_key);
  request.wrapped_vmk = WrappedVMK::placeholder();
  return request;
}

// The value of a result the test needs in order to go on. An error fails the
// test with its text (and ends it by an exception gtest reports), so a value
// is read only after the result was shown to hold one.
template <class R>
auto must(R&& result) {
  if (!result.has_value()) {
    const std::string text = qm_base::testing::error_text(result.error());
    ADD_FAILURE() << "expected a value, got the error \"" << text << "\"";
    throw std::runtime_error(text);
  }
  return std::move(*result);
}

inline sql::Connection& raw(VaultCore& core) { return VaultCoreAccess::impl(core).conn; }

// Runs one statement on the handle's connection and returns the first column
// of its first row as text (empty when there is none or it is NULL).
inline std::string scalar(VaultCore& core, const std::string& text) {
  auto stmt = raw(core).prepare(text);
  if (!stmt) throw std::runtime_error(stmt.error().detail);
  auto step = stmt->step();
  if (!step) throw std::runtime_error(step.error().detail);
  if (*step == sql::Statement::Step::done || stmt->column_is_null(0)) return {};
  return stmt->column_text(0);
}

inline void exec(VaultCore& core, const std::string& text) {
  auto r = raw(core).exec(text);
  if (!r) throw std::runtime_error(r.error().detail);
}

// A backend that passes every call to the production backend but fails the
// Nth call of encrypt_aead/decrypt_aead (counted together), and from then on
// when `sticky`. generate_random can be made to return a short nonce.
class FailingBackend final : public VaultCryptoBackend {
 public:
  std::atomic<int> fail_at{0};  // 0: never
  mutable std::atomic<int> calls{0};
  std::atomic<bool> short_nonce{false};

  qm_base::SecretBytes generate_vmk() const override { return real_.generate_vmk(); }
  Bytes generate_random(std::size_t n) const override {
    if (short_nonce) return real_.generate_random(n - 1);
    return real_.generate_random(n);
  }
  qm_base::Result<Bytes, VaultCryptoError> encrypt_aead(ByteView p, ByteView k, ByteView n,
                                                        ByteView a) const override {
    if (fails()) return qm_base::make_unexpected(VaultCryptoError::encryption_failed("injected"));
    return real_.encrypt_aead(p, k, n, a);
  }
  qm_base::Result<qm_base::SecretBytes, VaultCryptoError> decrypt_aead(ByteView c, ByteView k,
                                                                       ByteView n,
                                                                       ByteView a) const override {
    if (fails()) return qm_base::make_unexpected(VaultCryptoError::decryption_failed("injected"));
    return real_.decrypt_aead(c, k, n, a);
  }
  qm_base::Result<qm_base::SecretBytes, VaultCryptoError> derive_key_argon2id(
      ByteView p, ByteView s) const override {
    return real_.derive_key_argon2id(p, s);
  }

 private:
  bool fails() const {
    const int n = ++calls;
    return fail_at != 0 && n == fail_at;
  }
  ChaChaVaultCryptoBackend real_;
};

}  // namespace qm_vault_core::testing
