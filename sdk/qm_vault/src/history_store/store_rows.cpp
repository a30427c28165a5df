// Plain row reads of the history store: existence, heads, counts, dedup keys
// and edges, read on the store connection without opening any payload;
// sealed reads go through the store's vault handle.
#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

namespace {

enum class EdgeEnd { to, from };

// The edge rows at one end of a node, in insertion order. The condition is
// fixed here; only the node id is bound.
VaultResult<std::vector<qm_vault_core::EdgeRecord>> edge_rows_where(sql::Connection& conn,
                                                                    EdgeEnd end,
                                                                    std::string_view node_id) {
  static constexpr std::string_view kHead =
      "SELECT edge_id, from_node_id, to_node_id, edge_type, created_at, asserted_time,"
      " weight, confidence FROM edges WHERE ";
  const std::string sql = std::string(kHead) +
                          (end == EdgeEnd::to ? "to_node_id = ?1" : "from_node_id = ?1") +
                          " ORDER BY rowid";
  QM_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql), to_vault);
  QM_TRY(stmt->bind(1, node_id), to_vault);
  std::vector<qm_vault_core::EdgeRecord> edges;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    QM_TRY_ASSIGN(auto edge, edge_record(*stmt));
    edges.push_back(std::move(edge));
  }
  return edges;
}

VaultResult<bool> has_row(sql::Connection& conn, std::string_view sql, std::string_view id) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql), to_vault);
  QM_TRY(stmt->bind(1, id), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  return step == sql::Statement::Step::row;
}

}  // namespace

VaultResult<bool> ResidencyStore::contains(std::string_view node_id) {
  auto guard = lock();
  return has_row(guard.connection(), "SELECT 1 FROM nodes WHERE node_id = ?1", node_id);
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> ResidencyStore::get_node(
    std::string_view node_id) {
  return vault_->get_node(node_id);
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> ResidencyStore::get_node(
    std::string_view node_id, qm_vault_core::ReadView& view) {
  return vault_->get_node(node_id, view);
}

VaultResult<std::vector<qm_vault_core::DecryptedNode>> ResidencyStore::query_nodes(
    const qm_vault_core::NodeQuery& query) {
  return vault_->query_nodes(query);
}

VaultResult<std::set<std::string>> ResidencyStore::node_ids() {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt, guard->prepare("SELECT node_id FROM nodes"), to_vault);
  std::set<std::string> ids;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    QM_TRY_ASSIGN(auto id, text_col(stmt, 0));
    ids.insert(std::move(id));
  }
  return ids;
}

VaultResult<std::optional<std::pair<std::string, std::uint64_t>>> ResidencyStore::row_head(
    std::string_view node_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare_cached("SELECT payload_hash, length(payload_encrypted)"
                                      " FROM nodes WHERE node_id = ?1"),
                to_vault);
  QM_TRY(stmt->bind(1, node_id), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  if (step == sql::Statement::Step::done) return std::nullopt;
  return std::pair{stmt->column_text(0), static_cast<std::uint64_t>(stmt->column_int64(1))};
}

VaultResult<std::uint64_t> ResidencyStore::row_count() {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt, guard->prepare("SELECT COUNT(*) FROM nodes"), to_vault);
  QM_TRY(stmt.step(), to_vault);
  return static_cast<std::uint64_t>(stmt.column_int64(0));
}

VaultResult<std::optional<std::string>> ResidencyStore::row_dedup_key(std::string_view node_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt, guard->prepare_cached("SELECT dedup_key FROM nodes WHERE node_id = ?1"),
                to_vault);
  QM_TRY(stmt->bind(1, node_id), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  if (step == sql::Statement::Step::done) return std::nullopt;
  return stmt->column<std::optional<std::string>>(0);
}

VaultResult<std::set<std::string>> ResidencyStore::resident_of(
    const std::vector<std::string>& node_ids) {
  auto guard = lock();
  std::set<std::string> resident;
  for (const auto& id : node_ids) {
    QM_TRY_ASSIGN(const bool here,
                  has_row(guard.connection(), "SELECT 1 FROM nodes WHERE node_id = ?1", id));
    if (here) resident.insert(id);
  }
  return resident;
}

VaultResult<std::vector<qm_vault_core::EdgeRecord>> ResidencyStore::edges_to(
    std::string_view node_id) {
  auto guard = lock();
  return edge_rows_where(guard.connection(), EdgeEnd::to, node_id);
}

VaultResult<std::vector<qm_vault_core::EdgeRecord>> ResidencyStore::edges_from(
    std::string_view node_id) {
  auto guard = lock();
  return edge_rows_where(guard.connection(), EdgeEnd::from, node_id);
}

VaultResult<TempFile> ResidencyStore::temp_file(std::string_view tag) const {
  return TempFile::new_in(dir_, tag);
}

}  // namespace qm_vault
