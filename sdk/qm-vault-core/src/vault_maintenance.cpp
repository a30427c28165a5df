// Vault status and file maintenance: the summary figures of a vault, and the
// removal of derived rows (nodes of a derived type that no edge touches) with
// the head hash rebuilt over what remains.
#include "qm_base/numbers.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::string_view kOrphan =
    "NOT EXISTS (SELECT 1 FROM edges e WHERE e.from_node_id = n.node_id)\n"
    "     AND NOT EXISTS (SELECT 1 FROM edges e WHERE e.to_node_id = n.node_id)";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

VaultResult<DerivedRowsReport> delete_derived_in_tx(sql::Connection& conn,
                                                    std::string_view node_type) {
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));
  DerivedRowsReport report;

  QM_TRY_ASSIGN(auto kept, detail::query_optional<std::int64_t>(
                               conn,
                               "SELECT COUNT(*) FROM nodes n WHERE n.node_type = ?1 AND NOT (" +
                                   std::string(kOrphan) + ")",
                               node_type));
  report.nodes_kept = detail::to_count(kept.value_or(0));

  QM_TRY_ASSIGN(
      auto envelopes,
      detail::execute(
          conn,
          "DELETE FROM envelopes WHERE node_id IN\n"
          "                   (SELECT n.node_id FROM nodes n WHERE n.node_type = ?1 AND " +
              std::string(kOrphan) + ")",
          node_type));
  report.envelopes_deleted = detail::to_count(envelopes);

  QM_TRY_ASSIGN(auto nodes,
                detail::execute(conn,
                                "DELETE FROM nodes WHERE node_type = ?1 AND " +
                                    replace_all(std::string(kOrphan), "n.node_id", "nodes.node_id"),
                                node_type));
  report.nodes_deleted = detail::to_count(nodes);

  if (report.nodes_deleted > 0) {
    QM_TRY(detail::rebuild_head_hash(conn));
    QM_TRY(detail::execute(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?, '1')",
                           std::string_view("dedup_vacuum_pending")));
  }
  QM_TRY(detail::lift(tx.commit()));
  return report;
}

}  // namespace

VaultResult<VaultStatus> VaultCore::status() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  VaultStatus status;
  QM_TRY_ASSIGN(auto nodes,
                detail::query_optional<std::int64_t>(conn, "SELECT COUNT(*) FROM nodes"));
  QM_TRY_ASSIGN(auto edges,
                detail::query_optional<std::int64_t>(conn, "SELECT COUNT(*) FROM edges"));
  status.node_count = nodes.value_or(0);
  status.edge_count = edges.value_or(0);

  std::optional<std::string> values[4];
  const std::string_view keys[4] = {"vault_version", "device_id", "local_head_hash",
                                    "last_sync_at"};
  for (int i = 0; i < 4; ++i) {
    QM_TRY_ASSIGN(auto value, detail::read_state_value(conn, keys[i]));
    values[i] = std::move(value);
  }
  status.vault_version = values[0].value_or("1.0");
  status.device_id = values[1].value_or(impl_->device_id);
  status.local_head_hash = values[2].value_or(std::string(kInitialHeadHash));
  status.last_sync_at = values[3] ? qm_base::parse_i64(*values[3]).value_or(0) : 0;
  return status;
}

VaultResult<DerivedRowsReport> VaultCore::delete_derived_rows(std::string_view node_type) {
  if (!is_derived_node_type(node_type)) {
    return qm_base::make_unexpected(VaultError::not_derived_node_type(std::string(node_type)));
  }
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  // Bulk deletion need not overwrite every freed page: the rewrite that
  // follows (rewrite_file_if_pending) drops them from the file.
  QM_TRY(detail::lift(conn.exec("PRAGMA secure_delete=FAST;")));
  auto report = delete_derived_in_tx(conn, node_type);
  auto restored = detail::lift(conn.exec("PRAGMA secure_delete=ON;"));
  if (!report) return report;
  QM_TRY(std::move(restored));
  return report;
}

}  // namespace qm_vault_core
