// Writing plaintext whole-vault snapshot bytes into the vault file. Nothing
// reaches the live vault before a private copy has been staged beside it
// (0600; not flushed, since it never outlives a crash), passed SQLite's quick_check, been tied to
// the local vault file's sync identity and cleared of derived rows; then SQLite's online backup
// copies it over the vault in one transaction and the vault is put back into WAL mode. A failure
// before the copy leaves the vault untouched.
//
// An optional check runs on the staged copy while the vault's write lock is
// already held for the copy, so no local write can slip in between the check
// and the copy.
//
// Thread safety: any thread; staging names are random. The runtime
// serialises imports of one vault.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "qm_transport/sync_error.h"

namespace qm_base::sqlite {
class Connection;
struct SqliteError;
}  // namespace qm_base::sqlite

namespace qm_transport {

class SyncStatePersistence;

// Runs on the read-only connection to the staged copy just before the copy;
// an error ends the import with the vault untouched.
using PreApplyCheck = std::function<SyncResult<void>(qm_base::sqlite::Connection& staged)>;

// Imports `snapshot` into the vault at `vault_path` (created when missing).
// Errors: snapshot_error "decrypted data is not a valid SQLite database",
// "stage import: " + file error, "snapshot failed SQLite integrity check",
// "backup did not complete: " + "More"/"Busy"/"Locked", "vault left in " +
// mode + " journal mode after import", or a step ("open staged",
// "quick_check", "staged vault id", "staged rewrite flag", "open vault",
// "busy_timeout", "backup init", "backup step", "wal_checkpoint",
// "journal_mode") + ": " + SQLite's text; or the error of ensure_vault_id.
SyncResult<void> import_vault_file(const std::string& vault_path,
                                   std::span<const std::uint8_t> snapshot);

// As import_vault_file, with `check` run under the vault's write lock.
SyncResult<void> import_vault_file_checked(const std::string& vault_path,
                                           std::span<const std::uint8_t> snapshot,
                                           const PreApplyCheck& check);

// The runtime's import of a pulled cloud snapshot. The staged copy must hold
// the vault tables (nodes, edges, envelopes, vault_state) and the VMK check
// row, or it is refused with snapshot_error "snapshot is not a vault: " +
// what is missing: an authentic but empty or foreign database never replaces
// the vault. Its content fingerprint is stored as the pending import's
// `snapshot_fingerprint` when the saved sync state holds one (the save's
// outcome is ignored).
SyncResult<void> import_pulled_snapshot(const std::string& vault_path,
                                        std::span<const std::uint8_t> snapshot,
                                        SyncStatePersistence& state);

// Removes the derived nodes no edge touches and their envelopes in one
// transaction, rebuilding local_head_hash when any went; returns how many
// nodes were removed, or SQLite's error (the transaction rolled back).
// REQUIRES: no transaction open on `conn`.
qm_base::Result<std::int64_t, qm_base::sqlite::SqliteError> strip_derived_rows_conn(
    qm_base::sqlite::Connection& conn);

}  // namespace qm_transport
