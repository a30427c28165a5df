// The small queries the history import runs one at a time while it copies
// rows, plans segments and checks segment files.
#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

namespace {

template <class... Params>
VaultResult<bool> exists_row(sql::Connection& conn, std::string_view sql, const Params&... params) {
  QM_TRY_ASSIGN(const auto row, sql::query_optional<std::int64_t>(conn, sql, params...), to_vault);
  return row.has_value();
}

VaultResult<std::vector<std::string>> first_column_of(const std::string& path,
                                                      std::string_view sql) {
  sql::OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.threading = sql::ThreadingMode::no_mutex;
  QM_TRY_ASSIGN(auto conn, sql::Connection::open_untrusted(path, options), to_vault);
  QM_TRY_ASSIGN(auto stmt, conn.prepare(sql), to_vault);
  std::vector<std::string> ids;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    if (stmt.column_type(0) != sql::ColumnType::text) {
      return qm_base::make_unexpected(
          VaultError::sqlite("segment id is not text", sql::codes::kCorrupt));
    }
    ids.push_back(stmt.column_text(0));
  }
  return ids;
}

}  // namespace

VaultResult<bool> ResidencyStore::is_pending(std::string_view import_id, std::string_view node_id) {
  auto guard = lock();
  return exists_row(guard.connection(),
                    "SELECT 1 FROM pending_rows WHERE node_id = ?1 AND import_id = ?2", node_id,
                    import_id);
}

VaultResult<bool> ResidencyStore::is_planned(std::string_view import_id, std::string_view node_id) {
  auto guard = lock();
  return exists_row(guard.connection(),
                    "SELECT 1 FROM segment_plan WHERE node_id = ?1 AND import_id = ?2", node_id,
                    import_id);
}

VaultResult<bool> ResidencyStore::edge_exists(std::string_view from_node_id,
                                              std::string_view to_node_id,
                                              std::string_view edge_type) {
  auto guard = lock();
  return exists_row(guard.connection(),
                    "SELECT 1 FROM edges WHERE from_node_id = ?1 AND to_node_id = ?2"
                    " AND edge_type = ?3 LIMIT 1",
                    from_node_id, to_node_id, edge_type);
}

VaultResult<std::optional<std::string>> ResidencyStore::edge_source(std::string_view edge_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt, guard->prepare("SELECT from_node_id FROM edges WHERE edge_id = ?1"),
                to_vault);
  QM_TRY(stmt.bind(1, edge_id), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
  if (step == sql::Statement::Step::done) return std::nullopt;
  return stmt.column_text(0);
}

VaultResult<std::string> ResidencyStore::insert_row(qm_vault_core::InsertNodeRequest request) {
  return vault_->insert_node(std::move(request));
}

VaultResult<void> ResidencyStore::delete_rows(const std::vector<std::string>& node_ids) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) {
    return purge_rows(c, node_ids, PurgeEdges::all);
  });
}

VaultResult<std::vector<std::string>> node_ids_of(const std::string& path) {
  return first_column_of(path, "SELECT node_id FROM nodes ORDER BY rowid");
}

VaultResult<std::vector<std::string>> edge_ids_of(const std::string& path) {
  return first_column_of(path, "SELECT edge_id FROM edges ORDER BY rowid");
}

}  // namespace qm_vault
