// VMK rotation and its revert: every node payload, the dedup secret and the
// check sentinel are re-sealed under another VMK, payload hashes and the head
// hash are recomputed and the key epoch moves one step, all in one
// transaction. The handle's held VMK and epoch are swapped only after that
// transaction has committed.
//
// Crash safety: until COMMIT nothing of the rotation is visible and a crash
// or any failure leaves the vault wholly under the old VMK and epoch; after
// COMMIT the vault is wholly under the new ones. No state mixes the two,
// because rows, secret, sentinel and epoch change in the same transaction.
#include <chrono>

#include "crypto_internal.h"
#include "qm_base/encoding.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::int64_t kRotationPageSize = 256;
constexpr std::chrono::seconds kRotationBusyTimeout{30};

struct RotationOutcome {
  std::uint64_t nodes_reencrypted = 0;
  std::string local_head_hash;
};

std::string epoch_text(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

VaultResult<void> check_epoch_step(std::uint64_t stored, std::uint64_t requested, bool revert) {
  if (revert) {
    if (stored < 2) return qm_base::make_unexpected(VaultError::invalid_input("nothing to revert"));
    if (requested != stored - 1) {
      return qm_base::make_unexpected(
          VaultError::invalid_input("key epoch must be " + epoch_text(stored - 1)));
    }
    return {};
  }
  const unsigned __int128 required = static_cast<unsigned __int128>(stored) + 1;
  if (static_cast<unsigned __int128>(requested) != required) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("key epoch must be " + epoch_text(required)));
  }
  return {};
}

struct PageRow {
  std::string node_id;
  std::string node_type;
  std::string schema_version;
  TimeMs created_at = 0;
};

// Re-seals one node's payload. Returns its new payload hash.
VaultResult<std::string> reseal_row(const VaultCryptoBackend& backend, sql::Connection& conn,
                                    ByteView old_vmk, ByteView new_vmk, const PageRow& row) {
  QM_TRY_ASSIGN(auto blob,
                detail::query_optional<Bytes>(
                    conn, "SELECT payload_encrypted FROM nodes WHERE node_id = ?", row.node_id));
  if (!blob) return qm_base::make_unexpected(VaultError::sqlite("query returned no rows", 0));

  const std::string aad = detail::payload_aad(row.node_id, row.schema_version);
  const Key32 old_key = derive_artifact_key(old_vmk, row.node_type);
  const Key32 new_key = derive_artifact_key(new_vmk, row.node_type);

  QM_TRY_ASSIGN(auto stored, detail::lift_crypto(EncryptedArtifact::from_blob(*blob)));
  QM_TRY_ASSIGN(auto plaintext, detail::lift_crypto(decrypt_artifact(
                                    backend, stored, old_key.span(), qm_base::as_bytes(aad))));

  QM_TRY_ASSIGN(auto resealed,
                detail::lift_crypto(encrypt_artifact(backend, plaintext.span(), new_key.span(),
                                                     qm_base::as_bytes(aad))));

  // Prove the new blob opens to the same bytes before the old one is gone.
  QM_TRY_ASSIGN(auto check, detail::lift_crypto(decrypt_artifact(backend, resealed, new_key.span(),
                                                                 qm_base::as_bytes(aad))));
  if (!qm_base::ct_equal(check.span(), plaintext.span())) {
    return qm_base::make_unexpected(VaultError::crypto("re-encrypted row did not verify"));
  }

  QM_TRY(detail::execute(
      conn, "UPDATE nodes SET payload_encrypted = ?, payload_hash = ? WHERE node_id = ?",
      resealed.to_blob(), resealed.content_hash, row.node_id));
  return std::move(resealed.content_hash);
}

VaultResult<std::vector<PageRow>> read_page(
    sql::Connection& conn, const std::optional<std::pair<TimeMs, std::string>>& cursor) {
  const std::optional<std::int64_t> cursor_time =
      cursor ? std::optional<std::int64_t>(cursor->first) : std::nullopt;
  const std::string cursor_id = cursor ? cursor->second : std::string();
  QM_TRY_ASSIGN(auto stmt,
                detail::prepare_bound(conn,
                                      "SELECT node_id, node_type, schema_version, created_at\n"
                                      "                     FROM nodes\n"
                                      "                     WHERE ?1 IS NULL OR created_at > ?1 OR "
                                      "(created_at = ?1 AND node_id > ?2)\n"
                                      "                     ORDER BY created_at ASC, node_id ASC\n"
                                      "                     LIMIT ?3",
                                      cursor_time, cursor_id, kRotationPageSize));
  std::vector<PageRow> page;
  while (true) {
    QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
    if (step == sql::Statement::Step::done) break;
    page.push_back(PageRow{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2),
                           stmt->column_int64(3)});
  }
  return page;
}

VaultResult<RotationOutcome> reencrypt_vault_rows(const VaultCryptoBackend& backend,
                                                  sql::Connection& conn, ByteView old_vmk,
                                                  ByteView new_vmk, std::uint64_t epoch,
                                                  bool revert) {
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));

  QM_TRY_ASSIGN(auto stored_epoch, detail::read_key_epoch(conn));
  QM_TRY(check_epoch_step(stored_epoch, epoch, revert));

  QM_TRY_ASSIGN(auto metadata,
                detail::query_optional<std::int64_t>(
                    conn, "SELECT COUNT(*) FROM edges WHERE metadata_encrypted IS NOT NULL"));
  if (metadata.value_or(0) > 0) {
    return qm_base::make_unexpected(VaultError::invalid_input(
        "edges.metadata_encrypted is present; rotation cannot re-key it"));
  }

  RotationOutcome outcome;
  outcome.local_head_hash = std::string(kInitialHeadHash);
  std::optional<std::pair<TimeMs, std::string>> cursor;
  while (true) {
    QM_TRY_ASSIGN(auto page, read_page(conn, cursor));
    if (page.empty()) break;
    for (const auto& row : page) {
      QM_TRY_ASSIGN(auto hash, reseal_row(backend, conn, old_vmk, new_vmk, row));
      outcome.local_head_hash = compute_head_hash(outcome.local_head_hash, row.node_id, hash);
      cursor = std::pair(row.created_at, row.node_id);
      ++outcome.nodes_reencrypted;
    }
  }
  QM_TRY(detail::write_head_hash(conn, outcome.local_head_hash));

  // The same dedup secret stays in use, so stored dedup keys stay valid.
  QM_TRY_ASSIGN(auto secret, detail::load_dedup_secret(backend, conn, old_vmk));
  if (!secret) {
    Key32 derived = derive_dedup_secret(old_vmk);
    QM_TRY(detail::rekey_legacy_dedup_keys(conn, derived));
    secret.emplace(std::move(derived));
  }
  QM_TRY(detail::store_dedup_secret(backend, conn, new_vmk, *secret));
  QM_TRY(detail::seal_vmk_sentinel(backend, conn, new_vmk));
  QM_TRY(detail::execute(conn,
                         "INSERT OR REPLACE INTO vault_state (key, value) VALUES ('key_epoch', ?)",
                         std::to_string(epoch)));
  QM_TRY(detail::lift(tx.commit()));
  return outcome;
}

}  // namespace

VaultResult<ReencryptionReport> VaultCore::reencrypt_under(qm_base::SecretBytes new_vmk,
                                                           std::uint64_t new_epoch) {
  return reencrypt_and_swap_vmk(std::move(new_vmk), new_epoch, /*revert=*/false);
}

VaultResult<ReencryptionReport> VaultCore::revert_reencryption(qm_base::SecretBytes previous_vmk,
                                                               std::uint64_t previous_epoch) {
  return reencrypt_and_swap_vmk(std::move(previous_vmk), previous_epoch, /*revert=*/true);
}

VaultResult<ReencryptionReport> VaultCore::reencrypt_and_swap_vmk(qm_base::SecretBytes vmk,
                                                                  std::uint64_t key_epoch,
                                                                  bool revert) {
  if (vmk.size() != kKeyLen) {
    return qm_base::make_unexpected(VaultError::invalid_input("new VMK must be 32 bytes"));
  }
  const qm_base::SecretBytes old_vmk = detail::current_vmk(*impl_);
  if (qm_base::ct_equal(old_vmk, vmk)) {
    return qm_base::make_unexpected(VaultError::invalid_input("new VMK equals the current VMK"));
  }

  const auto swap = [&](const RotationOutcome& outcome) {
    detail::replace_vmk(*impl_, std::move(vmk));
    impl_->key_epoch.store(key_epoch);
    impl_->vmk_proven = true;  // the committed rotation sealed the sentinel under it
    return ReencryptionReport{outcome.local_head_hash, outcome.nodes_reencrypted, key_epoch};
  };

  if (impl_->path) {
    // Its own connection, so that other calls on this handle go on meanwhile;
    // BEGIN IMMEDIATE keeps every other writer of the file out.
    QM_TRY_ASSIGN(auto conn, detail::open_file_connection(*impl_->path));
    QM_TRY(detail::lift(conn.set_busy_timeout(kRotationBusyTimeout)));
    QM_TRY_ASSIGN(auto outcome, reencrypt_vault_rows(*impl_->backend, conn, old_vmk.span(),
                                                     vmk.span(), key_epoch, revert));
    std::lock_guard lock(impl_->store_lock);
    return swap(outcome);
  }

  std::lock_guard lock(impl_->store_lock);
  QM_TRY_ASSIGN(auto outcome, reencrypt_vault_rows(*impl_->backend, impl_->conn, old_vmk.span(),
                                                   vmk.span(), key_epoch, revert));
  return swap(outcome);
}

VaultResult<std::uint64_t> VaultCore::key_epoch() {
  std::lock_guard lock(impl_->store_lock);
  return detail::read_key_epoch(impl_->conn);
}

}  // namespace qm_vault_core
