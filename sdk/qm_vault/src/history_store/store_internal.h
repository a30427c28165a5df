// Shared pieces of the history store's sources: error conversion, the fixed
// schema of the history tables, transactions on the store connection and the
// file-system helpers. Private to the component.
#pragma once

#include <cerrno>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "qm_base/sqlite.h"
#include "qm_vault/history_store.h"

namespace qm_vault::history_detail {

namespace sql = qm_base::sqlite;

inline constexpr std::string_view kHistoryDbName = "history.db";
inline constexpr std::string_view kCarryName = "confirm-carry.json";
inline constexpr std::string_view kSetAsidePrefix = "pending-epoch-";
// How many set-aside stores of one epoch may sit side by side.
inline constexpr int kMaxSetAsideCopies = 1000;
inline constexpr std::string_view kTempPrefix = ".tmp-";
inline constexpr std::string_view kConfirmAllKey = "confirm_all";
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// The history tables, indexes and trigger, applied on every open so that a
// store made by an older build gains whatever it lacks.
inline constexpr std::string_view kHistoryDdl =
    "CREATE TABLE IF NOT EXISTS residency (node_id TEXT PRIMARY KEY, reason TEXT NOT NULL,"
    " last_used_ms INTEGER NOT NULL, pinned_by_rule INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS pending_rows (node_id TEXT PRIMARY KEY,"
    " import_id TEXT NOT NULL, hold TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_pending_import ON pending_rows(import_id);"
    "CREATE TABLE IF NOT EXISTS segment_plan (node_id TEXT PRIMARY KEY,"
    " import_id TEXT NOT NULL, part INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_segment_plan_part ON segment_plan(import_id, part);"
    "CREATE INDEX IF NOT EXISTS idx_hs_edges_to_type ON edges(to_node_id, edge_type);"
    "CREATE INDEX IF NOT EXISTS idx_hs_edges_triple ON edges(from_node_id, to_node_id, edge_type);"
    "CREATE INDEX IF NOT EXISTS idx_hs_envelopes_node ON envelopes(node_id);"
    "CREATE TABLE IF NOT EXISTS unconfirmed (object_id TEXT PRIMARY KEY,"
    " added_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS store_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS missing_segments (object_id TEXT PRIMARY KEY,"
    " since_ms INTEGER NOT NULL, confirmed INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS segment_probe (object_id TEXT PRIMARY KEY,"
    " checked_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS held_segments (object_id TEXT PRIMARY KEY,"
    " held_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS row_segments (node_id TEXT PRIMARY KEY,"
    " object_id TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_row_segments_object ON row_segments(object_id);"
    "CREATE TABLE IF NOT EXISTS writing_import (k INTEGER PRIMARY KEY CHECK (k = 1),"
    " import_id TEXT NOT NULL);"
    "CREATE TRIGGER IF NOT EXISTS hs_mark_pending AFTER INSERT ON nodes"
    " WHEN EXISTS (SELECT 1 FROM writing_import) BEGIN"
    " INSERT OR IGNORE INTO pending_rows (node_id, import_id)"
    " SELECT NEW.node_id, import_id FROM writing_import; END;";

inline VaultError sqlite_error(const sql::SqliteError& error,
                               qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  return VaultError::sqlite(error.detail, error.code, where);
}

// Maps a SQLite error to the store's error (QM_TRY's map argument).
inline constexpr auto to_vault = [](const sql::SqliteError& e) { return sqlite_error(e); };

// The columns of the stored tables, in table order, as the history store,
// its segment files and staging vaults copy them.
inline constexpr std::string_view kNodeColumns =
    "node_id, node_type, node_class, ring, status, payload_encrypted, payload_hash, created_at,"
    " updated_at, schema_version, source_kind, device_id, dedup_key";
inline constexpr std::string_view kEnvelopeColumns =
    "envelope_id, node_id, dek_artifact_type, vmk_wrapped, payload_signature,"
    " consent_receipt_hash, created_at";
inline constexpr std::string_view kEdgeColumns =
    "edge_id, from_node_id, to_node_id, edge_type, created_at, asserted_time, weight,"
    " confidence, metadata_encrypted";

// The rows an import planned into one segment part (?1 import, ?2 part), in
// the order they were stored.
inline constexpr std::string_view kPlannedRowsSql =
    "SELECT s.node_id FROM segment_plan s JOIN nodes n ON n.node_id = s.node_id"
    " WHERE s.import_id = ?1 AND s.part = ?2 ORDER BY n.rowid";

// The short description of an operating-system error's kind; the system's
// own message (which may name paths) is left out.
std::string_view io_kind_text(int error_number);

// InvalidInput "history store <context>: <kind>".
VaultError store_io_error(std::string_view context, int error_number,
                          qm_base::SourceLocation where = qm_base::SourceLocation::current());

// Joins a directory and a file name.
std::string join(std::string_view dir, std::string_view name);

bool file_exists(const std::string& path);
// Removes `path` and its "-wal", "-shm" and "-journal" companions, ignoring
// failures.
void remove_with_companions(const std::string& path);
// Creates `dir` and its missing parents, each with mode 0700 from the start.
// Returns 0 or the errno of the failing step.
int make_private_dirs(const std::string& dir);
// Writes `bytes` to `dir/<name>.tmp` (0600, no symlink followed), flushes it
// and renames it onto `dir/<name>`. Returns 0 or the errno of the failing step.
int write_file_atomically(const std::string& dir, std::string_view name, std::string_view bytes);

// Runs `body(conn)` inside "BEGIN DEFERRED" ... "COMMIT"; any failure rolls
// back (a failing rollback ignored) and returns the first error.
template <class F>
VaultResult<void> in_transaction(sql::Connection& conn, F&& body) {
  QM_TRY_ASSIGN(auto txn, sql::Transaction::begin(conn, sql::TransactionKind::deferred),
                [](const sql::SqliteError& e) { return sqlite_error(e); });
  QM_TRY(body(conn));
  QM_TRY(txn.commit(), [](const sql::SqliteError& e) { return sqlite_error(e); });
  return {};
}

// How purge_rows treats the edges of removed rows.
enum class PurgeEdges {
  all,            // every edge from or to a removed row goes
  keep_outgoing,  // an edge out of a removed row stays when its target stays
};

// Removes `node_ids` with their envelopes, edges, residency and pending
// entries, set-based. Runs inside the caller's transaction, with the store
// mutex held.
VaultResult<void> purge_rows(sql::Connection& conn, const std::vector<std::string>& node_ids,
                             PurgeEdges edges);

// Binds an id to parameter 1 (run_each's binder for a list of ids).
inline constexpr auto bind_id = [](sql::Statement& s, const std::string& id) {
  return s.bind(1, id);
};

// Runs one cached statement with `bind(stmt)` once per element.
template <class Range, class Bind>
VaultResult<void> run_each(sql::Connection& conn, std::string_view sql, const Range& items,
                           Bind&& bind) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql), to_vault);
  for (const auto& item : items) {
    stmt->reset();
    QM_TRY(bind(*stmt, item), to_vault);
    QM_TRY(stmt->run(), to_vault);
  }
  return {};
}

using VaultKeys = std::map<std::string, std::string>;

// The "key_epoch" and "dedup_secret" rows of the vault file at `vault_path`,
// read through a read-only connection that never creates the file.
VaultResult<VaultKeys> read_vault_keys(const std::string& vault_path);

// Builds a vault store file at `path` holding the vault's key epoch and
// dedup secret (sealed under the same VMK), so its rows get the vault's dedup
// keys: laid out by the vault store under a private temporary name in `dir`,
// seeded, and only then renamed into place, so a file under the final name
// always has them. A rename failure is store_io_error(context).
VaultResult<void> create_seeded_vault_file(const std::string& dir, const std::string& path,
                                           const VaultKeys& keys, const qm_base::SecretBytes& vmk,
                                           const std::string& device_id, std::string_view context);

// Typed column reads of a current row. A column of another storage class
// (NULL included, where no NULL is allowed) is a conversion error, reported
// as the SQLite case: a listing never returns a row it could not read.
VaultResult<std::string> text_col(const sql::Statement& stmt, int index);
VaultResult<std::int64_t> int_col(const sql::Statement& stmt, int index);
VaultResult<std::optional<std::int64_t>> opt_int_col(const sql::Statement& stmt, int index);
// NULL gives none; an INTEGER is widened to a real.
VaultResult<std::optional<double>> opt_real_col(const sql::Statement& stmt, int index);
// The eight history edge columns, in order.
VaultResult<qm_vault_core::EdgeRecord> edge_record(const sql::Statement& stmt);

// Steps `stmt` to its end, calling `on_row(stmt)` on every row. Returns
// nothing, or the first error of a step or of `on_row` (a VaultResult<void>).
template <class OnRow>
VaultResult<void> for_each_row(sql::Statement& stmt, OnRow&& on_row) {
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) return {};
    QM_TRY(on_row(static_cast<const sql::Statement&>(stmt)));
  }
}

// Runs `sql` (cached) with `args` bound to parameters 1, 2, ... and returns
// the first column of every row as text, in row order.
template <class... Args>
VaultResult<std::vector<std::string>> read_texts(sql::Connection& conn, std::string_view sql,
                                                 const Args&... args) {
  QM_TRY_ASSIGN(auto stmt, sql::prepare_bound(conn, sql, args...), to_vault);
  std::vector<std::string> texts;
  QM_TRY(for_each_row(*stmt, [&](const sql::Statement& row) -> VaultResult<void> {
    QM_TRY_ASSIGN(auto text, text_col(row, 0));
    texts.push_back(std::move(text));
    return {};
  }));
  return texts;
}

// Confirmation carry file: [["object id", added_ms],...].
using CarryEntries = std::vector<std::pair<std::string, std::int64_t>>;
// Reads the carry file; missing, unreadable or malformed reads as empty.
CarryEntries read_carry(const std::string& path);
std::string carry_text(const CarryEntries& entries);

// The rows of "SELECT object_id, added_ms FROM unconfirmed" on a store being
// set aside: each row whose object id is a text and whose time an integer,
// in row order; a row of other column types is skipped and the listing goes
// on. A failed step ends the listing with the rows read so far and sets
// `cut_short`, so that the caller can keep the old store rather than trust a
// shorter list. The statement is reset when the listing ends.
struct UnconfirmedListing {
  CarryEntries rows;
  bool cut_short = false;
};
UnconfirmedListing unconfirmed_rows(sql::Statement& stmt);

}  // namespace qm_vault::history_detail
