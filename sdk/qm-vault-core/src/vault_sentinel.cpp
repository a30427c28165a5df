// The VMK check sentinel and the dedup secret: two sealed values in
// vault_state. The sentinel proves the held VMK is the vault's own; the dedup
// secret keys stored dedup keys and outlives VMK rotations. Also the
// conversion of legacy plain dedup keys and the file rewrite it asks for.
#include "crypto_internal.h"
#include "qm_base/encoding.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::string_view kSentinelArtifact = "__vmk_check__";
constexpr std::string_view kSentinelAad = "vmk_check:1";
constexpr std::string_view kDedupArtifact = "__dedup_secret__";
constexpr std::string_view kDedupAad = "dedup_secret:1";
constexpr std::string_view kVacuumPendingKey = "dedup_vacuum_pending";

constexpr std::string_view kLegacyKeysSelect =
    "SELECT node_id, dedup_key FROM nodes\n"
    "     WHERE dedup_key IS NOT NULL AND (dedup_key < 'dk1:' OR dedup_key >= 'dk1;')";

// Why a stored sentinel did not prove the VMK. Callers map the reasons to
// their own errors.
enum class SentinelFault { NotHex, TooShort, Mismatch };

struct SentinelCheck {
  SentinelFault fault = SentinelFault::Mismatch;
  std::string hex_fault;  // for NotHex
};

// Opens the hex text of a stored sentinel under `vmk`; success only for the
// exact sentinel text.
qm_base::Result<void, SentinelCheck> check_sentinel(const VaultCryptoBackend& backend, ByteView vmk,
                                                    std::string_view hex_text) {
  auto blob = detail::hex_decode(hex_text);
  if (!blob) return qm_base::make_unexpected(SentinelCheck{SentinelFault::NotHex, blob.error()});
  if (blob->size() < kNonceLen) {
    return qm_base::make_unexpected(SentinelCheck{SentinelFault::TooShort, {}});
  }
  auto artifact = EncryptedArtifact::from_blob(*blob);
  if (!artifact) return qm_base::make_unexpected(SentinelCheck{SentinelFault::TooShort, {}});
  const Key32 key = derive_artifact_key(vmk, kSentinelArtifact);
  auto plaintext =
      decrypt_artifact(backend, *artifact, key.span(), qm_base::as_bytes(kSentinelAad));
  if (!plaintext || !qm_base::ct_equal(plaintext->span(), qm_base::as_bytes(kVmkSentinelText))) {
    return qm_base::make_unexpected(SentinelCheck{SentinelFault::Mismatch, {}});
  }
  return {};
}

// check_sentinel with its faults as the store reports them.
VaultResult<void> open_sentinel(const VaultCryptoBackend& backend, ByteView vmk,
                                std::string_view hex_text) {
  auto checked = check_sentinel(backend, vmk, hex_text);
  if (checked) return {};
  switch (checked.error().fault) {
    case SentinelFault::NotHex:
      return qm_base::make_unexpected(
          VaultError::crypto("vmk_check blob not valid hex: " + checked.error().hex_fault));
    case SentinelFault::TooShort:
      return qm_base::make_unexpected(VaultError::crypto("vmk_check blob shorter than nonce"));
    case SentinelFault::Mismatch:
      break;
  }
  return qm_base::make_unexpected(VaultError::vmk_mismatch());
}

VaultResult<Bytes> seal_to_blob(const VaultCryptoBackend& backend, ByteView vmk,
                                std::string_view artifact_type, ByteView plaintext,
                                std::string_view aad) {
  const Key32 key = derive_artifact_key(vmk, artifact_type);
  QM_TRY_ASSIGN(auto artifact, detail::lift_crypto(encrypt_artifact(backend, plaintext, key.span(),
                                                                    qm_base::as_bytes(aad))));
  return artifact.to_blob();
}

VaultResult<void> store_state_pair(sql::Connection& conn, std::string_view key,
                                   std::string_view value) {
  QM_TRY(detail::execute(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?, ?)", key,
                         value));
  return {};
}

// Proves the VMK before a dedup secret is created: through the sentinel when
// one is stored, else through the first node row. Any failure to open is
// VmkMismatch; database errors pass through.
VaultResult<void> prove_vmk_for_new_secret(const VaultCryptoBackend& backend, sql::Connection& conn,
                                           ByteView vmk) {
  QM_TRY_ASSIGN(auto sentinel, detail::read_state_value(conn, "vmk_check"));
  if (sentinel) {
    if (!check_sentinel(backend, vmk, *sentinel)) {
      return qm_base::make_unexpected(VaultError::vmk_mismatch());
    }
    return {};
  }
  QM_TRY_ASSIGN(
      auto stmt,
      detail::prepare_bound(
          conn, "SELECT node_id, node_type, schema_version, payload_encrypted FROM nodes LIMIT 1"));
  QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
  if (step == sql::Statement::Step::done) return {};
  const Bytes blob = stmt->column_blob(3);
  auto opened = detail::open_payload(backend, vmk, stmt->column_text(0), stmt->column_text(1),
                                     stmt->column_text(2), blob);
  if (!opened) return qm_base::make_unexpected(VaultError::vmk_mismatch());
  return {};
}

}  // namespace

namespace detail {

VaultResult<void> seal_vmk_sentinel(const VaultCryptoBackend& backend, sql::Connection& conn,
                                    ByteView vmk) {
  QM_TRY_ASSIGN(auto blob, seal_to_blob(backend, vmk, kSentinelArtifact,
                                        qm_base::as_bytes(kVmkSentinelText), kSentinelAad));
  return store_state_pair(conn, "vmk_check", qm_base::hex_encode(blob));
}

VaultResult<std::optional<Key32>> load_dedup_secret(const VaultCryptoBackend& backend,
                                                    sql::Connection& conn, ByteView vmk) {
  QM_TRY_ASSIGN(auto stored, read_state_value(conn, "dedup_secret"));
  if (!stored) return std::optional<Key32>{};
  auto blob = hex_decode(*stored);
  if (!blob) {
    return qm_base::make_unexpected(
        VaultError::crypto("dedup_secret blob not valid hex: " + blob.error()));
  }
  if (blob->size() < kNonceLen) {
    return qm_base::make_unexpected(VaultError::crypto("dedup_secret blob shorter than nonce"));
  }
  QM_TRY_ASSIGN(auto artifact, detail::lift_crypto(EncryptedArtifact::from_blob(*blob)));
  const Key32 key = derive_artifact_key(vmk, kDedupArtifact);
  auto plaintext = decrypt_artifact(backend, artifact, key.span(), qm_base::as_bytes(kDedupAad));
  if (!plaintext) return qm_base::make_unexpected(VaultError::vmk_mismatch());
  if (plaintext->size() != kKeyLen) {
    return qm_base::make_unexpected(VaultError::crypto("dedup_secret has the wrong length"));
  }
  return std::optional<Key32>(
      Key32(std::span<const std::uint8_t, kKeyLen>(plaintext->data(), kKeyLen)));
}

VaultResult<void> store_dedup_secret(const VaultCryptoBackend& backend, sql::Connection& conn,
                                     ByteView vmk, const Key32& secret) {
  QM_TRY_ASSIGN(auto blob, seal_to_blob(backend, vmk, kDedupArtifact, secret.span(), kDedupAad));
  return store_state_pair(conn, "dedup_secret", qm_base::hex_encode(blob));
}

VaultResult<std::pair<Key32, bool>> load_or_create_dedup_secret(VaultCore::Impl& impl,
                                                                sql::Connection& conn) {
  const qm_base::SecretBytes vmk = current_vmk(impl);
  QM_TRY_ASSIGN(auto stored, load_dedup_secret(*impl.backend, conn, vmk.span()));
  if (stored) return std::pair<Key32, bool>(std::move(*stored), false);

  QM_TRY(prove_vmk_for_new_secret(*impl.backend, conn, vmk.span()));
  Key32 secret = derive_dedup_secret(vmk.span());
  QM_TRY(store_dedup_secret(*impl.backend, conn, vmk.span(), secret));
  return std::pair<Key32, bool>(std::move(secret), true);
}

VaultResult<void> prove_vmk_before_write(VaultCore::Impl& impl, sql::Connection& conn) {
  if (impl.vmk_proven) return {};
  QM_TRY_ASSIGN(auto stored, read_state_value(conn, "vmk_check"));
  if (!stored) return {};
  const qm_base::SecretBytes vmk = current_vmk(impl);
  QM_TRY(open_sentinel(*impl.backend, vmk.span(), *stored));
  impl.vmk_proven = true;
  return {};
}

VaultResult<Key32> dedup_secret_for_lookup(VaultCore::Impl& impl, sql::Connection& conn) {
  const qm_base::SecretBytes vmk = current_vmk(impl);
  QM_TRY_ASSIGN(auto stored, load_dedup_secret(*impl.backend, conn, vmk.span()));
  if (stored) return std::move(*stored);
  return derive_dedup_secret(vmk.span());
}

VaultResult<std::uint64_t> rekey_legacy_dedup_keys(sql::Connection& conn, const Key32& secret) {
  std::vector<std::pair<std::string, std::string>> legacy;
  {
    QM_TRY_ASSIGN(auto stmt, detail::prepare_bound(conn, kLegacyKeysSelect));
    while (true) {
      QM_TRY_ASSIGN(auto step, lift(stmt->step()));
      if (step == sql::Statement::Step::done) break;
      legacy.emplace_back(stmt->column_text(0), stmt->column_text(1));
    }
  }
  for (const auto& [node_id, old_key] : legacy) {
    QM_TRY(detail::execute(conn, "UPDATE nodes SET dedup_key = ? WHERE node_id = ?",
                           dedup_digest(secret.span(), old_key), node_id));
  }
  if (!legacy.empty()) {
    QM_TRY(detail::execute(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?, '1')",
                           kVacuumPendingKey));
  }
  return static_cast<std::uint64_t>(legacy.size());
}

VaultResult<void> seal_vmk_sentinel_if_empty(VaultCore::Impl& impl) {
  std::lock_guard lock(impl.store_lock);
  QM_TRY_ASSIGN(auto sentinel, read_state_value(impl.conn, "vmk_check"));
  if (sentinel) return {};
  QM_TRY_ASSIGN(auto count,
                detail::query_optional<std::int64_t>(impl.conn, "SELECT COUNT(*) FROM nodes"));
  if (count.value_or(0) != 0) return {};
  const qm_base::SecretBytes vmk = current_vmk(impl);
  return seal_vmk_sentinel(*impl.backend, impl.conn, vmk.span());
}

VaultResult<void> rekey_legacy_dedup_keys_on_open(VaultCore::Impl& impl) {
  std::lock_guard lock(impl.store_lock);
  const std::string probe = std::string(kLegacyKeysSelect) + " LIMIT 1";
  QM_TRY_ASSIGN(auto any, detail::query_optional<std::string>(impl.conn, probe));
  if (!any) return {};

  QM_TRY_ASSIGN(auto tx, lift(sql::Transaction::begin(impl.conn, sql::TransactionKind::immediate)));
  QM_TRY(epoch_guard(impl, impl.conn));
  auto secret = load_or_create_dedup_secret(impl, impl.conn);
  if (!secret) {
    // A VMK that cannot be proven leaves the legacy keys as they are; the
    // open goes on and the transaction guard rolls back.
    const auto kind = secret.error().kind;
    if (kind == VaultError::Kind::VmkMismatch || kind == VaultError::Kind::Crypto) return {};
    return qm_base::make_unexpected(std::move(secret.error()));
  }
  QM_TRY(rekey_legacy_dedup_keys(impl.conn, secret->first));
  return lift(tx.commit());
}

}  // namespace detail

VaultResult<void> VaultCore::validate_vmk() {
  std::optional<std::string> stored;
  {
    std::lock_guard lock(impl_->store_lock);
    QM_TRY_ASSIGN(auto read, detail::read_state_value(impl_->conn, "vmk_check"));
    stored = std::move(read);
  }
  if (!stored) return {};
  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  return open_sentinel(*impl_->backend, vmk.span(), *stored);
}

VaultResult<SentinelSealOutcome> VaultCore::seal_vmk_sentinel_if_rows_decrypt() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));
  QM_TRY(detail::epoch_guard(*impl_, conn));
  QM_TRY_ASSIGN(auto sentinel, detail::read_state_value(conn, "vmk_check"));
  if (sentinel) return SentinelSealOutcome{SentinelSealOutcome::Kind::AlreadyPresent, 0};

  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  std::uint64_t opened = 0;
  {
    QM_TRY_ASSIGN(
        auto stmt,
        detail::prepare_bound(
            conn, "SELECT node_id, node_type, schema_version, payload_encrypted FROM nodes"));
    while (true) {
      QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
      if (step == sql::Statement::Step::done) break;
      const Bytes blob = stmt->column_blob(3);
      QM_TRY(detail::open_payload(*impl_->backend, vmk.span(), stmt->column_text(0),
                                  stmt->column_text(1), stmt->column_text(2), blob));
      ++opened;
    }
  }
  if (opened == 0) return SentinelSealOutcome{SentinelSealOutcome::Kind::NoRows, 0};
  QM_TRY(detail::seal_vmk_sentinel(*impl_->backend, conn, vmk.span()));
  QM_TRY(detail::lift(tx.commit()));
  return SentinelSealOutcome{SentinelSealOutcome::Kind::Sealed, opened};
}

VaultResult<void> VaultCore::lazily_seal_vmk_sentinel() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));
  QM_TRY(detail::epoch_guard(*impl_, conn));
  // A stored sentinel is replaced only under the key it proves: a wrong key
  // that resealed it would lock the owner out of validate_vmk.
  QM_TRY(detail::prove_vmk_before_write(*impl_, conn));
  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  QM_TRY(detail::seal_vmk_sentinel(*impl_->backend, conn, vmk.span()));
  return detail::lift(tx.commit());
}

VaultResult<bool> VaultCore::file_rewrite_pending() {
  std::lock_guard lock(impl_->store_lock);
  QM_TRY_ASSIGN(auto flag, detail::read_state_value(impl_->conn, kVacuumPendingKey));
  return flag.has_value();
}

VaultResult<bool> VaultCore::rewrite_file_if_pending() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto flag, detail::read_state_value(conn, kVacuumPendingKey));
  if (!flag) return false;
  QM_TRY(detail::lift(conn.exec("VACUUM;")));
  QM_TRY(detail::execute(conn, "DELETE FROM vault_state WHERE key = ?", kVacuumPendingKey));
  // Returning the WAL's space to the file system is a courtesy; a busy reader
  // may refuse it, and the next checkpoint will do it. The handle's own read
  // views let go of their snapshots first, so they keep nobody waiting.
  detail::end_read_views(*impl_);
  (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return true;
}

}  // namespace qm_vault_core
