// Import writing: the marker that makes new rows pending for an import, the
// pending rows with their holds, the segment plan, the settlement of a
// finished import and the removal of rows with everything that hangs on them.
//
// Every operation that changes more than one row runs in one transaction on
// the store connection, so a failure or a crash leaves it whole or absent;
// an import cut short by a crash keeps its pending rows (they are dropped or
// settled by the next run) and stops marking new ones at the next open.
#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

namespace {

VaultResult<std::vector<std::string>> pending_of(sql::Connection& conn,
                                                 std::string_view import_id) {
  return read_texts(conn, "SELECT node_id FROM pending_rows WHERE import_id = ?1 ORDER BY rowid",
                    import_id);
}

VaultResult<void> run_one(sql::Connection& conn, std::string_view sql, std::string_view param) {
  QM_TRY(sql::execute(conn, sql, param), to_vault);
  return {};
}

}  // namespace

namespace history_detail {

VaultResult<void> purge_rows(sql::Connection& conn, const std::vector<std::string>& node_ids,
                             PurgeEdges edges) {
  if (node_ids.empty()) return {};
  QM_TRY(conn.exec("CREATE TEMP TABLE IF NOT EXISTS gone (id TEXT PRIMARY KEY);"
                   " DELETE FROM temp.gone;"),
         to_vault);
  QM_TRY(run_each(conn, "INSERT OR IGNORE INTO temp.gone (id) VALUES (?1)", node_ids, bind_id));
  if (edges == PurgeEdges::all) {
    QM_TRY(conn.exec("DELETE FROM edges WHERE from_node_id IN (SELECT id FROM temp.gone);"
                     " DELETE FROM edges WHERE to_node_id IN (SELECT id FROM temp.gone);"),
           to_vault);
  } else {
    QM_TRY(conn.exec("DELETE FROM edges WHERE to_node_id IN (SELECT id FROM temp.gone)"
                     " OR (from_node_id IN (SELECT id FROM temp.gone) AND NOT EXISTS"
                     " (SELECT 1 FROM nodes n WHERE n.node_id = edges.to_node_id"
                     " AND n.node_id NOT IN (SELECT id FROM temp.gone)));"),
           to_vault);
  }
  QM_TRY(conn.exec("DELETE FROM envelopes WHERE node_id IN (SELECT id FROM temp.gone);"
                   " DELETE FROM nodes WHERE node_id IN (SELECT id FROM temp.gone);"
                   " DELETE FROM residency WHERE node_id IN (SELECT id FROM temp.gone);"
                   " DELETE FROM pending_rows WHERE node_id IN (SELECT id FROM temp.gone);"
                   " DELETE FROM temp.gone;"),
         to_vault);
  return {};
}

}  // namespace history_detail

VaultResult<bool> file_has_pending_rows(const std::string& path) {
  if (!file_exists(path)) return false;
  sql::OpenOptions options;
  options.read_only = true;
  options.create = false;
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(path, options), to_vault);
  auto stmt = conn.prepare("SELECT COUNT(*) FROM pending_rows");
  if (!stmt) {
    // A file without the table is not a store with an unfinished import.
    if (stmt.error().primary_code() == sql::codes::kError &&
        stmt.error().detail.starts_with("no such table")) {
      return false;
    }
    return qm_base::make_unexpected(to_vault(stmt.error()));
  }
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  return step == sql::Statement::Step::row && stmt->column_int64(0) > 0;
}

VaultResult<void> ResidencyStore::begin_import_writes(std::string_view import_id) {
  auto guard = lock();
  return run_one(guard.connection(),
                 "INSERT OR REPLACE INTO writing_import (k, import_id) VALUES (1, ?1)", import_id);
}

VaultResult<void> ResidencyStore::end_import_writes() {
  auto guard = lock();
  QM_TRY(guard->exec("DELETE FROM writing_import"), to_vault);
  return {};
}

VaultResult<void> ResidencyStore::mark_pending(const std::vector<std::string>& node_ids,
                                               std::string_view import_id) {
  if (node_ids.empty()) return {};
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(run_each(c,
                    "INSERT OR REPLACE INTO residency (node_id, reason, last_used_ms,"
                    " pinned_by_rule) VALUES (?1, ?2, 0, 1)",
                    node_ids, [](sql::Statement& s, const std::string& id) {
                      return sql::bind_all(s, id, kPendingReason);
                    }));
    return run_each(
        c, "INSERT OR IGNORE INTO pending_rows (node_id, import_id) VALUES (?1, ?2)", node_ids,
        [&](sql::Statement& s, const std::string& id) { return sql::bind_all(s, id, import_id); });
  });
}

VaultResult<std::string> ResidencyStore::insert_pending(qm_vault_core::InsertNodeRequest request,
                                                        std::string_view import_id) {
  QM_TRY_ASSIGN(std::string node_id, vault_->insert_node(std::move(request)));
  auto guard = lock();
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(sql::execute(c,
                        "INSERT OR REPLACE INTO residency (node_id, reason,"
                        " last_used_ms, pinned_by_rule) VALUES (?1, ?2, 0, 1)",
                        node_id, kPendingReason),
           to_vault);
    QM_TRY(sql::execute(c,
                        "INSERT OR REPLACE INTO pending_rows (node_id, import_id)"
                        " VALUES (?1, ?2)",
                        node_id, import_id),
           to_vault);
    return {};
  }));
  return node_id;
}

VaultResult<bool> ResidencyStore::take_pending(std::string_view node_id, std::string_view import_id,
                                               const std::optional<std::string>& hold) {
  auto guard = lock();
  QM_TRY_ASSIGN(const auto changed,
                sql::execute(guard.connection(),
                             "UPDATE pending_rows SET import_id = ?2, hold = ?3"
                             " WHERE node_id = ?1",
                             node_id, import_id, hold),
                to_vault);
  return changed > 0;
}

VaultResult<void> ResidencyStore::set_pending_hold(std::string_view node_id,
                                                   std::string_view hold) {
  auto guard = lock();
  QM_TRY(sql::execute(guard.connection(), "UPDATE pending_rows SET hold = ?2 WHERE node_id = ?1",
                      node_id, hold),
         to_vault);
  return {};
}

VaultResult<std::vector<std::string>> ResidencyStore::pending_rows(std::string_view import_id) {
  auto guard = lock();
  return pending_of(guard.connection(), import_id);
}

VaultResult<std::vector<std::pair<std::string, std::string>>> ResidencyStore::pending_holds(
    std::string_view import_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare_cached("SELECT node_id, hold FROM pending_rows WHERE import_id"
                                      " = ?1 AND hold IS NOT NULL ORDER BY rowid"),
                to_vault);
  QM_TRY(stmt->bind(1, import_id), to_vault);
  std::vector<std::pair<std::string, std::string>> holds;
  QM_TRY(for_each_row(*stmt, [&](const sql::Statement& row) -> VaultResult<void> {
    QM_TRY_ASSIGN(auto id, text_col(row, 0));
    QM_TRY_ASSIGN(auto hold, text_col(row, 1));
    holds.emplace_back(std::move(id), std::move(hold));
    return {};
  }));
  return holds;
}

VaultResult<std::optional<std::string>> ResidencyStore::pending_import_of(
    std::string_view node_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(
      auto ids,
      read_texts(guard.connection(),
                 "SELECT import_id FROM pending_rows WHERE node_id = ?1 LIMIT 1", node_id));
  if (ids.empty()) return std::nullopt;
  return std::move(ids.front());
}

VaultResult<std::vector<std::string>> ResidencyStore::pending_imports() {
  auto guard = lock();
  return read_texts(guard.connection(),
                    "SELECT DISTINCT import_id FROM pending_rows ORDER BY import_id");
}

VaultResult<std::int64_t> ResidencyStore::pending_residency_since(std::string_view import_id,
                                                                  std::int64_t row_mark) {
  auto guard = lock();
  std::int64_t mark = row_mark;
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(sql::execute(c,
                        "INSERT OR IGNORE INTO residency (node_id, reason,"
                        " last_used_ms, pinned_by_rule) SELECT node_id, ?1, 0, 1"
                        " FROM pending_rows WHERE import_id = ?2 AND rowid > ?3",
                        kPendingReason, import_id, row_mark),
           to_vault);
    QM_TRY_ASSIGN(const auto top,
                  sql::query_optional<std::int64_t>(c,
                                                    "SELECT COALESCE(MAX(rowid), ?2) FROM"
                                                    " pending_rows WHERE import_id = ?1",
                                                    import_id, row_mark),
                  to_vault);
    // An aggregate always gives its one row.
    mark = top.value_or(row_mark);
    return {};
  }));
  return mark;
}

VaultResult<std::uint64_t> ResidencyStore::drop_pending(std::string_view import_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(const auto ids, pending_of(guard.connection(), import_id));
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(purge_rows(c, ids, PurgeEdges::all));
    QM_TRY(run_one(c, "DELETE FROM pending_rows WHERE import_id = ?1", import_id));
    return run_one(c, "DELETE FROM segment_plan WHERE import_id = ?1", import_id);
  }));
  return static_cast<std::uint64_t>(ids.size());
}

VaultResult<bool> ResidencyStore::drop_pending_row(std::string_view node_id) {
  auto guard = lock();
  bool was_pending = false;
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(run_one(c, "DELETE FROM pending_rows WHERE node_id = ?1", node_id));
    was_pending = c.changes() > 0;
    // Not pending: nothing was changed, and the commit keeps it so.
    if (!was_pending) return {};
    QM_TRY(purge_rows(c, {std::string(node_id)}, PurgeEdges::all));
    return run_one(c, "DELETE FROM segment_plan WHERE node_id = ?1", node_id);
  }));
  return was_pending;
}

VaultResult<void> ResidencyStore::remove_rows(const std::vector<std::string>& node_ids) {
  if (node_ids.empty()) return {};
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(purge_rows(c, node_ids, PurgeEdges::all));
    return run_each(c, "DELETE FROM pending_rows WHERE node_id = ?1", node_ids, bind_id);
  });
}

VaultResult<std::uint64_t> ResidencyStore::settle_import(std::string_view import_id,
                                                         const std::set<std::string>& pin,
                                                         const std::set<std::string>& drop,
                                                         bool selective) {
  auto guard = lock();
  QM_TRY_ASSIGN(const auto ids, pending_of(guard.connection(), import_id));
  std::uint64_t unpinned = 0;
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY_ASSIGN(auto update,
                  c.prepare_cached("UPDATE residency SET reason = ?2, pinned_by_rule = ?3,"
                                   " last_used_ms = 0 WHERE node_id = ?1"),
                  to_vault);
    std::vector<std::string> dropped;
    for (const auto& id : ids) {
      if (drop.contains(id)) {
        dropped.push_back(id);
        continue;
      }
      const bool pinned = !selective || pin.contains(id);
      if (!pinned) ++unpinned;
      update->reset();
      QM_TRY(sql::bind_all(*update, id, kRuleReason, pinned ? 1 : 0), to_vault);
      QM_TRY(update->run(), to_vault);
    }
    QM_TRY(purge_rows(c, dropped, PurgeEdges::keep_outgoing));
    QM_TRY(run_one(c, "DELETE FROM pending_rows WHERE import_id = ?1", import_id));
    return run_one(c, "DELETE FROM segment_plan WHERE import_id = ?1", import_id);
  }));
  return unpinned;
}

VaultResult<void> ResidencyStore::write_segment_plan(
    std::string_view import_id, const std::vector<std::pair<std::string, std::uint32_t>>& parts) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(run_one(c, "DELETE FROM segment_plan WHERE import_id = ?1", import_id));
    return run_each(c,
                    "INSERT OR REPLACE INTO segment_plan (node_id, import_id, part)"
                    " VALUES (?1, ?2, ?3)",
                    parts, [&](sql::Statement& s, const auto& entry) {
                      return sql::bind_all(s, entry.first, import_id,
                                           static_cast<std::int64_t>(entry.second));
                    });
  });
}

VaultResult<std::vector<std::string>> ResidencyStore::planned_rows(std::string_view import_id,
                                                                   std::uint32_t part) {
  auto guard = lock();
  return read_texts(guard.connection(), kPlannedRowsSql, import_id,
                    static_cast<std::int64_t>(part));
}

VaultResult<void> ResidencyStore::move_planned_rows(const std::vector<std::string>& node_ids,
                                                    std::uint32_t part) {
  if (node_ids.empty()) return {};
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    return run_each(c, "UPDATE segment_plan SET part = ?2 WHERE node_id = ?1", node_ids,
                    [&](sql::Statement& s, const std::string& id) {
                      return sql::bind_all(s, id, static_cast<std::int64_t>(part));
                    });
  });
}

VaultResult<void> ResidencyStore::clear_segment_plan(std::string_view import_id) {
  auto guard = lock();
  return run_one(guard.connection(), "DELETE FROM segment_plan WHERE import_id = ?1", import_id);
}

}  // namespace qm_vault
