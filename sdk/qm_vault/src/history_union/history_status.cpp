// The history status overlay and its cache; see history_status.h.
//
// Which record decides: records are folded in rowid order (the order they
// were written), so the latest retraction or reinstatement of a row wins.
// Of two retired imports listing the same row, the newest index node
// (created_at, then rowid, newest first) gives the row its status, the same
// rule the history events apply.
#include "qm_vault/history_status.h"

#include <map>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/sqlite.h"
#include "qm_vault/history_index.h"

namespace qm_vault {

namespace {

namespace sql = qm_base::sqlite;

constexpr std::string_view kActive = "active";

VaultError sqlite_error(const sql::SqliteError& error,
                        qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  return VaultError::sqlite(error.detail, error.code, where);
}

constexpr std::string_view kStatusRecordsSql =
    "SELECT n.rowid, n.node_id FROM edges e JOIN nodes n ON n.node_id = e.from_node_id\n"
    "             WHERE e.edge_type = ?1 AND n.node_type = ?2 AND n.node_class = 'Audit'\n"
    "               AND NOT EXISTS (SELECT 1 FROM nodes t WHERE t.node_id = e.to_node_id)\n"
    "             UNION\n"
    "             SELECT n2.rowid, n2.node_id FROM edges e JOIN nodes n ON n.node_id = "
    "e.from_node_id\n"
    "               JOIN edges e2 ON e2.to_node_id = n.node_id AND e2.edge_type = ?1\n"
    "               JOIN nodes n2 ON n2.node_id = e2.from_node_id\n"
    "             WHERE e.edge_type = ?1 AND n.node_type = ?2 AND n.node_class = 'Audit'\n"
    "               AND n2.node_type = ?2 AND n2.node_class = 'Audit'\n"
    "               AND NOT EXISTS (SELECT 1 FROM nodes t WHERE t.node_id = e.to_node_id)\n"
    "             ORDER BY 1";

// The first edge of the record (lowest rowid) names what it acts on.
constexpr std::string_view kTargetSql =
    "SELECT to_node_id FROM edges WHERE from_node_id = ?1 AND edge_type = ?2"
    " ORDER BY rowid LIMIT 1";

// Newest index first, so that the first retired index to list a row decides.
constexpr std::string_view kRetiredIndexSql =
    "SELECT node_id, status FROM nodes WHERE node_type = 'HistoryIndex' AND status != 'active'"
    " ORDER BY created_at DESC, rowid DESC";

constexpr std::string_view kActiveIndexSql =
    "SELECT node_id FROM nodes WHERE node_type = 'HistoryIndex' AND status = 'active'"
    " ORDER BY created_at DESC, rowid DESC";

bool is_retraction_status(std::string_view status) {
  return status == "superseded" || status == "corrected" || status == "merged" ||
         status == "disputed" || status == "redacted";
}

// Reads every row of `stmt` as `columns` texts; a NULL or non-text value is
// a conversion error, as is any failed step: no partial list is returned.
VaultResult<std::vector<std::vector<std::string>>> read_texts(sql::Statement& stmt,
                                                              const std::vector<int>& columns) {
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(),
                  [](const sql::SqliteError& e) { return sqlite_error(e); });
    if (step == sql::Statement::Step::done) return rows;
    std::vector<std::string> row;
    for (const int column : columns) {
      if (stmt.column_type(column) != sql::ColumnType::text) {
        return qm_base::make_unexpected(VaultError::sqlite(
            "column " + std::to_string(column) + " of a status overlay row is not text", 0));
      }
      row.push_back(stmt.column_text(column));
    }
    rows.push_back(std::move(row));
  }
}

// The target of the record's first "revokes" edge; nullopt when it has none.
VaultResult<std::optional<std::string>> revoked_target(sql::Connection& conn,
                                                       std::string_view record_id) {
  auto to_vault = [](const sql::SqliteError& e) { return sqlite_error(e); };
  QM_TRY_ASSIGN(auto stmt, conn.prepare_cached(kTargetSql), to_vault);
  QM_TRY(stmt->bind_text(1, record_id), to_vault);
  QM_TRY(stmt->bind_text(2, "revokes"), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  if (step == sql::Statement::Step::done) return std::optional<std::string>{};
  if (stmt->column_type(0) != sql::ColumnType::text) return std::optional<std::string>{};
  return std::optional<std::string>(stmt->column_text(0));
}

struct RecordSeen {
  std::string kind;
  std::optional<std::string> new_status;
};

}  // namespace

VaultResult<StatusOverlay> StatusOverlay::load(sql::Connection& conn,
                                               qm_vault_core::VaultCore& vault) {
  auto to_vault = [](const sql::SqliteError& e) { return sqlite_error(e); };
  std::unordered_map<std::string, std::string> statuses;

  // Status records of ids absent from the vault, in the order written.
  std::vector<std::string> record_ids;
  {
    QM_TRY_ASSIGN(auto stmt, conn.prepare(kStatusRecordsSql), to_vault);
    QM_TRY(stmt.bind_text(1, "revokes"), to_vault);
    QM_TRY(stmt.bind_text(2, "ProvenanceRecord"), to_vault);
    QM_TRY_ASSIGN(auto rows, read_texts(stmt, {1}));
    for (auto& row : rows) record_ids.push_back(std::move(row[0]));
  }
  std::unordered_map<std::string, RecordSeen> seen;
  for (const auto& id : record_ids) {
    QM_TRY_ASSIGN(auto node, vault.get_node(id));
    if (!node) continue;
    RecordSeen record;
    if (const auto kind = qm_base::get_str(node->payload, "record_kind")) record.kind = *kind;
    if (const auto status = qm_base::get_str(node->payload, "new_status")) {
      record.new_status = std::string(*status);
    }
    const std::string kind = record.kind;
    const auto new_status = record.new_status;
    seen.insert_or_assign(id, std::move(record));
    QM_TRY_ASSIGN(const auto target, revoked_target(conn, id));
    if (!target) continue;
    if (kind == "retraction") {
      if (new_status && is_retraction_status(*new_status)) {
        statuses.insert_or_assign(*target, *new_status);
      }
    } else if (kind == "reinstatement") {
      const auto undone = seen.find(*target);
      if (undone == seen.end() || undone->second.kind != "retraction") continue;
      QM_TRY_ASSIGN(const auto row, revoked_target(conn, *target));
      if (row) statuses.insert_or_assign(*row, std::string(kActive));
    }
  }

  // Rows of retired imports, unless an active import lists them too.
  std::map<std::string, std::string> retired;
  bool any_retired_index = false;
  {
    QM_TRY_ASSIGN(auto stmt, conn.prepare(kRetiredIndexSql), to_vault);
    QM_TRY_ASSIGN(const auto rows, read_texts(stmt, {0, 1}));
    any_retired_index = !rows.empty();
    for (const auto& row : rows) {
      QM_TRY_ASSIGN(auto node, vault.get_node(row[0]));
      if (!node) continue;
      const auto payload = history_index::read_record(*node);
      if (!payload) continue;
      for (const auto& line : payload->lines) retired.emplace(line.node_id, row[1]);
    }
  }
  if (any_retired_index) {
    QM_TRY_ASSIGN(auto stmt, conn.prepare(kActiveIndexSql), to_vault);
    QM_TRY_ASSIGN(const auto rows, read_texts(stmt, {0}));
    for (const auto& row : rows) {
      if (retired.empty()) break;
      QM_TRY_ASSIGN(auto node, vault.get_node(row[0]));
      if (!node) continue;
      const auto payload = history_index::read_record(*node);
      if (!payload) continue;
      for (const auto& line : payload->lines) retired.erase(line.node_id);
    }
  }
  std::unordered_set<std::string> retired_rows;
  for (auto& [row, status] : retired) {
    retired_rows.insert(row);
    statuses.insert_or_assign(row, status);
  }
  std::erase_if(statuses, [](const auto& entry) { return entry.second == kActive; });
  return StatusOverlay(std::move(statuses), std::move(retired_rows));
}

std::string_view StatusOverlay::status_of(std::string_view node_id) const {
  const auto found = statuses_.find(std::string(node_id));
  if (found == statuses_.end()) return kActive;
  return found->second;
}

bool StatusOverlay::is_retired_with_import(std::string_view node_id) const {
  return retired_rows_.contains(std::string(node_id));
}

StatusOverlayCache::StatusOverlayCache(std::unique_ptr<sql::Connection> connection)
    : connection_(std::move(connection)) {}

StatusOverlayCache::~StatusOverlayCache() = default;

VaultResult<std::unique_ptr<StatusOverlayCache>> StatusOverlayCache::open(
    const std::string& vault_path) {
  sql::OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.threading = sql::ThreadingMode::no_mutex;
  options.busy_timeout = std::chrono::milliseconds(5000);
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(vault_path, options),
                [](const sql::SqliteError& e) { return sqlite_error(e); });
  conn.set_statement_cache_capacity(16);
  return std::unique_ptr<StatusOverlayCache>(
      new StatusOverlayCache(std::make_unique<sql::Connection>(std::move(conn))));
}

VaultResult<std::shared_ptr<const StatusOverlay>> StatusOverlayCache::get(
    qm_vault_core::VaultCore& vault) {
  auto to_vault = [](const sql::SqliteError& e) { return sqlite_error(e); };
  const std::lock_guard connection_lock(connection_mutex_);
  sql::Connection& conn = *connection_;
  // The version probe runs on every read of a history row: a cached
  // statement outside any transaction keeps it to one step.
  auto data_version = [&]() -> VaultResult<std::int64_t> {
    QM_TRY_ASSIGN(auto stmt, conn.prepare_cached("PRAGMA data_version"), to_vault);
    QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
    if (step != sql::Statement::Step::row) {
      return qm_base::make_unexpected(VaultError::sqlite("PRAGMA data_version gave no row", 0));
    }
    return stmt->column_int64(0);
  };
  {
    QM_TRY_ASSIGN(const std::int64_t seen, data_version());
    const std::lock_guard cached_lock(cached_mutex_);
    if (cached_ && cached_version_ == seen) return cached_;
  }
  // The guard rolls the read transaction back on every way out.
  QM_TRY_ASSIGN(auto txn, sql::Transaction::begin(conn, sql::TransactionKind::deferred), to_vault);
  QM_TRY_ASSIGN(const std::int64_t version, data_version());
  const std::lock_guard cached_lock(cached_mutex_);
  if (cached_ && cached_version_ == version) return cached_;
  QM_TRY_ASSIGN(auto overlay, StatusOverlay::load(conn, vault));
  cached_ = std::make_shared<const StatusOverlay>(std::move(overlay));
  cached_version_ = version;
  return cached_;
}

void StatusOverlayCache::invalidate() {
  const std::lock_guard cached_lock(cached_mutex_);
  cached_.reset();
}

}  // namespace qm_vault
