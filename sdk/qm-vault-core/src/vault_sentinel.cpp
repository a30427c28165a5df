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
  auto artifact = encrypt_artifact(backend, plaintext, key.span(), qm_base::as_bytes(aad));
  if (!artifact) return qm_base::make_unexpected(VaultError::crypto(artifact.error()));
  return artifact->to_blob();
}

VaultResult<void> store_state_pair(sql::Connection& conn, std::string_view key,
                                   std::string_view value) {
  auto r = detail::execute(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?, ?)",
                           key, value);
  if (!r) return qm_base::make_unexpected(std::move(r.error()));
  return {};
}

// Proves the VMK before a dedup secret is created: through the sentinel when
// one is stored, else through the first node row. Any failure to open is
// VmkMismatch; database errors pass through.
VaultResult<void> prove_vmk_for_new_secret(const VaultCryptoBackend& backend, sql::Connection& conn,
                                           ByteView vmk) {
  auto sentinel = detail::read_state_value(conn, "vmk_check");
  if (!sentinel) return qm_base::make_unexpected(std::move(sentinel.error()));
  if (*sentinel) {
    if (!check_sentinel(backend, vmk, **sentinel)) {
      return qm_base::make_unexpected(VaultError::vmk_mismatch());
    }
    return {};
  }
  auto stmt = detail::prepare_bound(
      conn, "SELECT node_id, node_type, schema_version, payload_encrypted FROM nodes LIMIT 1");
  if (!stmt) return qm_base::make_unexpected(std::move(stmt.error()));
  auto step = (*stmt)->step();
  if (!step) return qm_base::make_unexpected(detail::sqlite_error(step.error()));
  if (*step == sql::Statement::Step::done) return {};
  const Bytes blob = (*stmt)->column_blob(3);
  auto opened = detail::open_payload(backend, vmk, (*stmt)->column_text(0), (*stmt)->column_text(1),
                                     (*stmt)->column_text(2), blob);
  if (!opened) return qm_base::make_unexpected(VaultError::vmk_mismatch());
  return {};
}

}  // namespace

namespace detail {

VaultResult<void> seal_vmk_sentinel(const VaultCryptoBackend& backend, sql::Connection& conn,
                                    ByteView vmk) {
  auto blob = seal_to_blob(backend, vmk, kSentinelArtifact, qm_base::as_bytes(kVmkSentinelText),
                           kSentinelAad);
  if (!blob) return qm_base::make_unexpected(std::move(blob.error()));
  return store_state_pair(conn, "vmk_check", qm_base::hex_encode(*blob));
}

VaultResult<std::optional<Key32>> load_dedup_secret(const VaultCryptoBackend& backend,
                                                    sql::Connection& conn, ByteView vmk) {
  auto stored = read_state_value(conn, "dedup_secret");
  if (!stored) return qm_base::make_unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<Key32>{};
  auto blob = hex_decode(**stored);
  if (!blob) {
    return qm_base::make_unexpected(
        VaultError::crypto("dedup_secret blob not valid hex: " + blob.error()));
  }
  if (blob->size() < kNonceLen) {
    return qm_base::make_unexpected(VaultError::crypto("dedup_secret blob shorter than nonce"));
  }
  auto artifact = EncryptedArtifact::from_blob(*blob);
  if (!artifact) return qm_base::make_unexpected(VaultError::crypto(artifact.error()));
  const Key32 key = derive_artifact_key(vmk, kDedupArtifact);
  auto plaintext = decrypt_artifact(backend, *artifact, key.span(), qm_base::as_bytes(kDedupAad));
  if (!plaintext) return qm_base::make_unexpected(VaultError::vmk_mismatch());
  if (plaintext->size() != kKeyLen) {
    return qm_base::make_unexpected(VaultError::crypto("dedup_secret has the wrong length"));
  }
  return std::optional<Key32>(
      Key32(std::span<const std::uint8_t, kKeyLen>(plaintext->data(), kKeyLen)));
}

VaultResult<void> store_dedup_secret(const VaultCryptoBackend& backend, sql::Connection& conn,
                                     ByteView vmk, const Key32& secret) {
  auto blob = seal_to_blob(backend, vmk, kDedupArtifact, secret.span(), kDedupAad);
  if (!blob) return qm_base::make_unexpected(std::move(blob.error()));
  return store_state_pair(conn, "dedup_secret", qm_base::hex_encode(*blob));
}

VaultResult<std::pair<Key32, bool>> load_or_create_dedup_secret(VaultCore::Impl& impl,
                                                                sql::Connection& conn) {
  const qm_base::SecretBytes vmk = current_vmk(impl);
  auto stored = load_dedup_secret(*impl.backend, conn, vmk.span());
  if (!stored) return qm_base::make_unexpected(std::move(stored.error()));
  if (*stored) return std::pair<Key32, bool>(std::move(**stored), false);

  if (auto proven = prove_vmk_for_new_secret(*impl.backend, conn, vmk.span()); !proven) {
    return qm_base::make_unexpected(std::move(proven.error()));
  }
  Key32 secret = derive_dedup_secret(vmk.span());
  if (auto r = store_dedup_secret(*impl.backend, conn, vmk.span(), secret); !r) {
    return qm_base::make_unexpected(std::move(r.error()));
  }
  return std::pair<Key32, bool>(std::move(secret), true);
}

VaultResult<void> prove_vmk_before_write(VaultCore::Impl& impl, sql::Connection& conn) {
  if (impl.vmk_proven) return {};
  auto stored = read_state_value(conn, "vmk_check");
  if (!stored) return qm_base::make_unexpected(std::move(stored.error()));
  if (!*stored) return {};
  const qm_base::SecretBytes vmk = current_vmk(impl);
  if (auto r = open_sentinel(*impl.backend, vmk.span(), **stored); !r) return r;
  impl.vmk_proven = true;
  return {};
}

VaultResult<Key32> dedup_secret_for_lookup(VaultCore::Impl& impl, sql::Connection& conn) {
  const qm_base::SecretBytes vmk = current_vmk(impl);
  auto stored = load_dedup_secret(*impl.backend, conn, vmk.span());
  if (!stored) return qm_base::make_unexpected(std::move(stored.error()));
  if (*stored) return std::move(**stored);
  return derive_dedup_secret(vmk.span());
}

VaultResult<std::uint64_t> rekey_legacy_dedup_keys(sql::Connection& conn, const Key32& secret) {
  std::vector<std::pair<std::string, std::string>> legacy;
  {
    auto stmt = prepare_bound(conn, kLegacyKeysSelect);
    if (!stmt) return qm_base::make_unexpected(std::move(stmt.error()));
    while (true) {
      auto step = (*stmt)->step();
      if (!step) return qm_base::make_unexpected(sqlite_error(step.error()));
      if (*step == sql::Statement::Step::done) break;
      legacy.emplace_back((*stmt)->column_text(0), (*stmt)->column_text(1));
    }
  }
  for (const auto& [node_id, old_key] : legacy) {
    auto r = execute(conn, "UPDATE nodes SET dedup_key = ? WHERE node_id = ?",
                     dedup_digest(secret.span(), old_key), node_id);
    if (!r) return qm_base::make_unexpected(std::move(r.error()));
  }
  if (!legacy.empty()) {
    auto r = execute(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?, '1')",
                     kVacuumPendingKey);
    if (!r) return qm_base::make_unexpected(std::move(r.error()));
  }
  return static_cast<std::uint64_t>(legacy.size());
}

VaultResult<void> seal_vmk_sentinel_if_empty(VaultCore::Impl& impl) {
  std::lock_guard lock(impl.store_lock);
  auto sentinel = read_state_value(impl.conn, "vmk_check");
  if (!sentinel) return qm_base::make_unexpected(std::move(sentinel.error()));
  if (*sentinel) return {};
  auto count = query_optional<std::int64_t>(impl.conn, "SELECT COUNT(*) FROM nodes");
  if (!count) return qm_base::make_unexpected(std::move(count.error()));
  if (count->value_or(0) != 0) return {};
  const qm_base::SecretBytes vmk = current_vmk(impl);
  return seal_vmk_sentinel(*impl.backend, impl.conn, vmk.span());
}

VaultResult<void> rekey_legacy_dedup_keys_on_open(VaultCore::Impl& impl) {
  std::lock_guard lock(impl.store_lock);
  const std::string probe = std::string(kLegacyKeysSelect) + " LIMIT 1";
  auto any = query_optional<std::string>(impl.conn, probe);
  if (!any) return qm_base::make_unexpected(std::move(any.error()));
  if (!*any) return {};

  auto tx = lift(sql::Transaction::begin(impl.conn, sql::TransactionKind::immediate));
  if (!tx) return qm_base::make_unexpected(std::move(tx.error()));
  if (auto r = epoch_guard(impl, impl.conn); !r) return r;
  auto secret = load_or_create_dedup_secret(impl, impl.conn);
  if (!secret) {
    // A VMK that cannot be proven leaves the legacy keys as they are; the
    // open goes on and the transaction guard rolls back.
    const auto kind = secret.error().kind;
    if (kind == VaultError::Kind::VmkMismatch || kind == VaultError::Kind::Crypto) return {};
    return qm_base::make_unexpected(std::move(secret.error()));
  }
  if (auto r = rekey_legacy_dedup_keys(impl.conn, secret->first); !r) {
    return qm_base::make_unexpected(std::move(r.error()));
  }
  return lift(tx->commit());
}

}  // namespace detail

VaultResult<void> VaultCore::validate_vmk() {
  std::optional<std::string> stored;
  {
    std::lock_guard lock(impl_->store_lock);
    auto read = detail::read_state_value(impl_->conn, "vmk_check");
    if (!read) return qm_base::make_unexpected(std::move(read.error()));
    stored = std::move(*read);
  }
  if (!stored) return {};
  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  return open_sentinel(*impl_->backend, vmk.span(), *stored);
}

VaultResult<SentinelSealOutcome> VaultCore::seal_vmk_sentinel_if_rows_decrypt() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  auto tx = detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate));
  if (!tx) return qm_base::make_unexpected(std::move(tx.error()));
  if (auto r = detail::epoch_guard(*impl_, conn); !r) return qm_base::make_unexpected(r.error());
  auto sentinel = detail::read_state_value(conn, "vmk_check");
  if (!sentinel) return qm_base::make_unexpected(std::move(sentinel.error()));
  if (*sentinel) return SentinelSealOutcome{SentinelSealOutcome::Kind::AlreadyPresent, 0};

  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  std::uint64_t opened = 0;
  {
    auto stmt = detail::prepare_bound(
        conn, "SELECT node_id, node_type, schema_version, payload_encrypted FROM nodes");
    if (!stmt) return qm_base::make_unexpected(std::move(stmt.error()));
    while (true) {
      auto step = (*stmt)->step();
      if (!step) return qm_base::make_unexpected(detail::sqlite_error(step.error()));
      if (*step == sql::Statement::Step::done) break;
      const Bytes blob = (*stmt)->column_blob(3);
      auto plaintext = detail::open_payload(*impl_->backend, vmk.span(), (*stmt)->column_text(0),
                                            (*stmt)->column_text(1), (*stmt)->column_text(2), blob);
      if (!plaintext) return qm_base::make_unexpected(std::move(plaintext.error()));
      ++opened;
    }
  }
  if (opened == 0) return SentinelSealOutcome{SentinelSealOutcome::Kind::NoRows, 0};
  if (auto r = detail::seal_vmk_sentinel(*impl_->backend, conn, vmk.span()); !r) {
    return qm_base::make_unexpected(std::move(r.error()));
  }
  if (auto r = detail::lift(tx->commit()); !r) return qm_base::make_unexpected(r.error());
  return SentinelSealOutcome{SentinelSealOutcome::Kind::Sealed, opened};
}

VaultResult<void> VaultCore::lazily_seal_vmk_sentinel() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  auto tx = detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate));
  if (!tx) return qm_base::make_unexpected(std::move(tx.error()));
  if (auto r = detail::epoch_guard(*impl_, conn); !r) return r;
  // A stored sentinel is replaced only under the key it proves: a wrong key
  // that resealed it would lock the owner out of validate_vmk.
  if (auto r = detail::prove_vmk_before_write(*impl_, conn); !r) return r;
  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  if (auto r = detail::seal_vmk_sentinel(*impl_->backend, conn, vmk.span()); !r) return r;
  return detail::lift(tx->commit());
}

VaultResult<bool> VaultCore::file_rewrite_pending() {
  std::lock_guard lock(impl_->store_lock);
  auto flag = detail::read_state_value(impl_->conn, kVacuumPendingKey);
  if (!flag) return qm_base::make_unexpected(std::move(flag.error()));
  return flag->has_value();
}

VaultResult<bool> VaultCore::rewrite_file_if_pending() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  auto flag = detail::read_state_value(conn, kVacuumPendingKey);
  if (!flag) return qm_base::make_unexpected(std::move(flag.error()));
  if (!*flag) return false;
  if (auto r = detail::lift(conn.exec("VACUUM;")); !r) return qm_base::make_unexpected(r.error());
  auto cleared = detail::execute(conn, "DELETE FROM vault_state WHERE key = ?", kVacuumPendingKey);
  if (!cleared) return qm_base::make_unexpected(std::move(cleared.error()));
  // Returning the WAL's space to the file system is a courtesy; a busy reader
  // may refuse it, and the next checkpoint will do it.
  (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return true;
}

}  // namespace qm_vault_core
