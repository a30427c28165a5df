// The import of plaintext snapshot bytes into the vault file, the removal of
// derived rows from a staged copy, and the runtime's import of a pulled
// cloud snapshot.
#include "qm_transport/snapshot_import.h"

#include <qm_base/digest.h>
#include <qm_base/sqlite.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>

#include "qm_transport/persistence.h"
#include "qm_transport/snapshot_staging.h"
#include "qm_transport/vault_identity.h"

namespace qm_transport {
namespace {

using qm_base::sqlite::Connection;
using qm_base::sqlite::SqliteError;
using qm_base::sqlite::SqlResult;
using qm_base::sqlite::Statement;

constexpr std::string_view kRewriteFlagKey = "dedup_vacuum_pending";

auto mapped(std::string_view step) {
  return [step](const SqliteError& e) { return sqlite_err(step, e); };
}

SqliteError native_error(sqlite3* db, int rc) {
  return SqliteError(rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// The derived nodes that no edge touches.
constexpr std::string_view kDerivedSelection =
    "SELECT n.node_id FROM nodes n WHERE n.node_type IN (?1)"
    " AND NOT EXISTS (SELECT 1 FROM edges e WHERE e.from_node_id = n.node_id)"
    " AND NOT EXISTS (SELECT 1 FROM edges e WHERE e.to_node_id = n.node_id)";

SqlResult<std::int64_t> run_with_derived(Connection& conn, std::string_view head) {
  std::string text(head);
  text += kDerivedSelection;
  text += ")";
  QM_TRY_ASSIGN(auto stmt, conn.prepare(text));
  QM_TRY(stmt.bind_text(1, kDerivedNodeType));
  QM_TRY(stmt.run());
  return conn.changes();
}

SqlResult<void> rebuild_head_hash(Connection& conn) {
  std::string head(64, '0');
  QM_TRY_ASSIGN(
      auto stmt,
      conn.prepare("SELECT node_id, payload_hash FROM nodes ORDER BY created_at, node_id"));
  for (;;) {
    QM_TRY_ASSIGN(auto row, stmt.step());
    if (row == Statement::Step::done) break;
    std::string link = std::move(head);
    link += stmt.column_text(0);
    link += stmt.column_text(1);
    head = qm_base::sha256_hex(link);
  }
  QM_TRY_ASSIGN(auto put, conn.prepare("INSERT OR REPLACE INTO vault_state (key, value) "
                                       "VALUES ('local_head_hash', ?1)"));
  QM_TRY(put.bind_text(1, head));
  return put.run();
}

SqlResult<std::int64_t> strip_in_transaction(Connection& conn) {
  QM_TRY(run_with_derived(conn, "DELETE FROM envelopes WHERE node_id IN ("));
  QM_TRY_ASSIGN(std::int64_t removed,
                run_with_derived(conn, "DELETE FROM nodes WHERE node_id IN ("));
  if (removed > 0) QM_TRY(rebuild_head_hash(conn));
  return removed;
}

SyncResult<void> exec_keyed(Connection& conn, std::string_view text, std::string_view key,
                            std::optional<std::string_view> value, std::string_view step) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare(text), mapped(step));
  QM_TRY(stmt.bind_text(1, key), mapped(step));
  if (value) QM_TRY(stmt.bind_text(2, *value), mapped(step));
  QM_TRY(stmt.run(), mapped(step));
  return {};
}

// Prepares the staged copy: integrity, identity, derived rows.
SyncResult<void> prepare_staged(const std::string& path, const std::optional<std::string>& id) {
  QM_TRY_ASSIGN(auto conn, open_private_copy(path, "open staged"));
  // The staged copy never outlives a crash (the next start sweeps it away)
  // and the vault is made durable by its own commit and checkpoint, so the
  // copy's small writes need no flush of their own.
  QM_TRY(conn.exec("PRAGMA synchronous=OFF"), mapped("open staged"));
  {
    QM_TRY_ASSIGN(auto check, conn.prepare("PRAGMA quick_check"), mapped("quick_check"));
    QM_TRY_ASSIGN(auto row, check.step(), mapped("quick_check"));
    if (row != Statement::Step::row || check.column_text(0) != "ok") {
      return qm_base::make_unexpected(
          SyncError::snapshot_error("snapshot failed SQLite integrity check"));
    }
  }
  QM_TRY(conn.exec("CREATE TABLE IF NOT EXISTS vault_state (key TEXT PRIMARY KEY, value TEXT NOT "
                   "NULL)"),
         mapped("staged vault id"));
  QM_TRY(exec_keyed(conn, "DELETE FROM vault_state WHERE key = ?1", kVaultIdKey, std::nullopt,
                    "staged vault id"));
  if (id) {
    QM_TRY(exec_keyed(conn, "INSERT INTO vault_state (key, value) VALUES (?1, ?2)", kVaultIdKey,
                      *id, "staged vault id"));
  }
  auto removed = strip_derived_rows_conn(conn);
  if (removed && *removed > 0) {
    QM_TRY(exec_keyed(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?1, '1')",
                      kRewriteFlagKey, std::nullopt, "staged rewrite flag"));
    // The rewrite runs on the private copy; if it fails the flag stays and
    // the vault's maintenance does it later.
    if (conn.exec("VACUUM;")) {
      (void)exec_keyed(conn, "DELETE FROM vault_state WHERE key = ?1", kRewriteFlagKey,
                       std::nullopt, "staged rewrite flag");
    }
  }
  return close_private_copy(std::move(conn), path, "close staged");
}

const char* backup_result_name(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
      return "Busy";
    case SQLITE_LOCKED:
      return "Locked";
    default:
      return "More";
  }
}

// Owns a running backup; finishing it releases the destination's lock and,
// when the copy did not complete, leaves the destination as it was.
class Backup {
 public:
  explicit Backup(sqlite3_backup* b) : backup_(b) {}
  ~Backup() { finish(); }
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;
  int step(int pages) { return sqlite3_backup_step(backup_, pages); }
  void finish() {
    if (backup_ != nullptr) sqlite3_backup_finish(backup_);
    backup_ = nullptr;
  }

 private:
  sqlite3_backup* backup_;
};

SyncResult<void> import_impl(const std::string& vault_path, std::span<const std::uint8_t> snapshot,
                             const PreApplyCheck* check) {
  if (!has_sqlite_header(snapshot)) {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("decrypted data is not a valid SQLite database"));
  }
  QM_TRY_ASSIGN(TempFile staged, TempFile::beside(vault_path, kImportTag));
  // Not flushed: the copy is read back through the page cache and removed
  // before the call returns; what must survive a crash is the vault, which
  // the backup's commit and the checkpoint flush.
  QM_TRY(write_new_private_file(staged.path(), snapshot, false),
         [](const std::string& e) { return SyncError::snapshot_error("stage import: " + e); });
  std::optional<std::string> id;
  struct stat st {};
  if (::stat(vault_path.c_str(), &st) == 0) {
    QM_TRY_ASSIGN(id, ensure_vault_id(vault_path));
  }
  QM_TRY(prepare_staged(staged.path(), id));

  QM_TRY_ASSIGN(Connection source, open_db(staged.path(), OpenMode::ReadOnly),
                mapped("open staged"));
  QM_TRY_ASSIGN(Connection vault, open_db(vault_path, OpenMode::ReadWriteCreate),
                mapped("open vault"));
  QM_TRY(vault.set_busy_timeout(std::chrono::milliseconds(kVaultBusyTimeoutMs)),
         mapped("busy_timeout"));
  sqlite3* dest = vault.native_handle();
  sqlite3_backup* raw = sqlite3_backup_init(dest, "main", source.native_handle(), "main");
  if (raw == nullptr) {
    return qm_base::make_unexpected(
        sqlite_err("backup init", native_error(dest, sqlite3_errcode(dest))));
  }
  {
    Backup backup(raw);
    // A step of no pages takes the vault's write lock and keeps it until the
    // backup finishes: the check below and the copy see the same vault.
    int rc = backup.step(0);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        return qm_base::make_unexpected(SyncError::snapshot_error(
            std::string("backup did not complete: ") + backup_result_name(rc)));
      }
      return qm_base::make_unexpected(sqlite_err("backup step", native_error(dest, rc)));
    }
    if (check != nullptr && *check) QM_TRY((*check)(source));
    rc = backup.step(-1);
    if (rc != SQLITE_DONE) {
      if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        return qm_base::make_unexpected(SyncError::snapshot_error(
            std::string("backup did not complete: ") + backup_result_name(rc)));
      }
      return qm_base::make_unexpected(sqlite_err("backup step", native_error(dest, rc)));
    }
  }
  { Connection closing = std::move(source); }
  {
    QM_TRY_ASSIGN(auto cp, vault.prepare("PRAGMA wal_checkpoint(TRUNCATE)"),
                  mapped("wal_checkpoint"));
    QM_TRY_ASSIGN(auto row, cp.step(), mapped("wal_checkpoint"));
    if (row != Statement::Step::row) {
      return qm_base::make_unexpected(SyncError::snapshot_error("wal_checkpoint: no row"));
    }
  }
  QM_TRY_ASSIGN(auto jm, vault.prepare("PRAGMA journal_mode=WAL"), mapped("journal_mode"));
  QM_TRY_ASSIGN(auto row, jm.step(), mapped("journal_mode"));
  std::string mode = row == Statement::Step::row ? jm.column_text(0) : std::string();
  std::string lower = mode;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "wal") {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("vault left in " + mode + " journal mode after import"));
  }
  return {};
}

SyncResult<void> require_vault_shape(Connection& staged) {
  for (const char* table : {"nodes", "edges", "envelopes", "vault_state"}) {
    QM_TRY_ASSIGN(auto stmt,
                  staged.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                 "name = ?1"),
                  mapped("vault tables"));
    QM_TRY(stmt.bind_text(1, table), mapped("vault tables"));
    QM_TRY_ASSIGN(auto row, stmt.step(), mapped("vault tables"));
    if (row != Statement::Step::row || stmt.column_int64(0) == 0) {
      return qm_base::make_unexpected(
          SyncError::snapshot_error(std::string("snapshot is not a vault: no table ") + table));
    }
  }
  QM_TRY_ASSIGN(auto stmt,
                staged.prepare("SELECT COUNT(*) FROM vault_state WHERE key = 'vmk_check'"),
                mapped("vault tables"));
  QM_TRY_ASSIGN(auto row, stmt.step(), mapped("vault tables"));
  if (row != Statement::Step::row || stmt.column_int64(0) == 0) {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("snapshot is not a vault: no vault key check"));
  }
  return {};
}

}  // namespace

SqlResult<std::int64_t> strip_derived_rows_conn(Connection& conn) {
  QM_TRY(conn.exec("BEGIN IMMEDIATE;"));
  auto removed = strip_in_transaction(conn);
  if (!removed) {
    (void)conn.exec("ROLLBACK;");
    return removed;
  }
  QM_TRY(conn.exec("COMMIT;"));
  return removed;
}

SyncResult<void> import_vault_file(const std::string& vault_path,
                                   std::span<const std::uint8_t> snapshot) {
  return import_impl(vault_path, snapshot, nullptr);
}

SyncResult<void> import_vault_file_checked(const std::string& vault_path,
                                           std::span<const std::uint8_t> snapshot,
                                           const PreApplyCheck& check) {
  return import_impl(vault_path, snapshot, &check);
}

SyncResult<void> import_pulled_snapshot(const std::string& vault_path,
                                        std::span<const std::uint8_t> snapshot,
                                        SyncStatePersistence& state) {
  const PreApplyCheck check = [&state](Connection& staged) -> SyncResult<void> {
    QM_TRY(require_vault_shape(staged));
    QM_TRY_ASSIGN(auto print, vault_content_fingerprint(staged));
    auto loaded = state.load();
    if (loaded && *loaded && (*loaded)->pending_import) {
      SnapshotSyncState updated = **loaded;
      updated.pending_import->snapshot_fingerprint = print.hex;
      (void)state.save(updated);
    }
    return {};
  };
  return import_impl(vault_path, snapshot, &check);
}

}  // namespace qm_transport
