// Vault status and file maintenance: the summary figures of a vault, and the
// removal of derived rows (nodes of a derived type that no edge touches) with
// the head hash rebuilt over what remains.
#include <charconv>

#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::string_view kOrphan =
    "NOT EXISTS (SELECT 1 FROM edges e WHERE e.from_node_id = n.node_id)\n"
    "     AND NOT EXISTS (SELECT 1 FROM edges e WHERE e.to_node_id = n.node_id)";

// An optional sign, then one or more decimal digits, within int64.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes "-" but not "+".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

VaultResult<DerivedRowsReport> delete_derived_in_tx(sql::Connection& conn,
                                                    std::string_view node_type) {
  auto tx = detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate));
  if (!tx) return qm_base::make_unexpected(std::move(tx.error()));
  DerivedRowsReport report;

  auto kept = detail::query_optional<std::int64_t>(
      conn,
      "SELECT COUNT(*) FROM nodes n WHERE n.node_type = ?1 AND NOT (" + std::string(kOrphan) + ")",
      node_type);
  if (!kept) return qm_base::make_unexpected(std::move(kept.error()));
  report.nodes_kept = detail::to_count(kept->value_or(0));

  auto envelopes = detail::execute(
      conn,
      "DELETE FROM envelopes WHERE node_id IN\n"
      "                   (SELECT n.node_id FROM nodes n WHERE n.node_type = ?1 AND " +
          std::string(kOrphan) + ")",
      node_type);
  if (!envelopes) return qm_base::make_unexpected(std::move(envelopes.error()));
  report.envelopes_deleted = detail::to_count(*envelopes);

  auto nodes = detail::execute(conn,
                               "DELETE FROM nodes WHERE node_type = ?1 AND " +
                                   replace_all(std::string(kOrphan), "n.node_id", "nodes.node_id"),
                               node_type);
  if (!nodes) return qm_base::make_unexpected(std::move(nodes.error()));
  report.nodes_deleted = detail::to_count(*nodes);

  if (report.nodes_deleted > 0) {
    if (auto head = detail::rebuild_head_hash(conn); !head) {
      return qm_base::make_unexpected(std::move(head.error()));
    }
    auto flag =
        detail::execute(conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES (?, '1')",
                        std::string_view("dedup_vacuum_pending"));
    if (!flag) return qm_base::make_unexpected(std::move(flag.error()));
  }
  if (auto r = detail::lift(tx->commit()); !r) return qm_base::make_unexpected(r.error());
  return report;
}

}  // namespace

VaultResult<VaultStatus> VaultCore::status() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  VaultStatus status;
  auto nodes = detail::query_optional<std::int64_t>(conn, "SELECT COUNT(*) FROM nodes");
  if (!nodes) return qm_base::make_unexpected(std::move(nodes.error()));
  auto edges = detail::query_optional<std::int64_t>(conn, "SELECT COUNT(*) FROM edges");
  if (!edges) return qm_base::make_unexpected(std::move(edges.error()));
  status.node_count = nodes->value_or(0);
  status.edge_count = edges->value_or(0);

  std::optional<std::string> values[4];
  const std::string_view keys[4] = {"vault_version", "device_id", "local_head_hash",
                                    "last_sync_at"};
  for (int i = 0; i < 4; ++i) {
    auto value = detail::read_state_value(conn, keys[i]);
    if (!value) return qm_base::make_unexpected(std::move(value.error()));
    values[i] = std::move(*value);
  }
  status.vault_version = values[0].value_or("1.0");
  status.device_id = values[1].value_or(impl_->device_id);
  status.local_head_hash = values[2].value_or(std::string(kInitialHeadHash));
  status.last_sync_at = values[3] ? parse_signed(*values[3]).value_or(0) : 0;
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
  if (auto r = detail::lift(conn.exec("PRAGMA secure_delete=FAST;")); !r) {
    return qm_base::make_unexpected(r.error());
  }
  auto report = delete_derived_in_tx(conn, node_type);
  auto restored = detail::lift(conn.exec("PRAGMA secure_delete=ON;"));
  if (!report) return report;
  if (!restored) return qm_base::make_unexpected(restored.error());
  return report;
}

}  // namespace qm_vault_core
