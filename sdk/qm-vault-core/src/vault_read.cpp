// Reading the vault: single nodes by id or dedup key, node lists chosen by a
// NodeQuery (newest first), node heads that open nothing, edge lists, a
// breadth-first walk and the file's page figures. Every node handed out has
// been opened and authenticated; a row that does not open fails the read.
#include <deque>
#include <unordered_set>

#include "crypto_internal.h"
#include "qm_base/encoding.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::string_view kEdgeColumns =
    "edge_id, from_node_id, to_node_id, edge_type, created_at, asserted_time, weight, confidence";

EdgeRecord read_edge_row(const sql::Statement& stmt) {
  EdgeRecord edge;
  edge.edge_id = stmt.column_text(0);
  edge.from_node_id = stmt.column_text(1);
  edge.to_node_id = stmt.column_text(2);
  edge.edge_type = stmt.column_text(3);
  edge.created_at = stmt.column_int64(4);
  edge.asserted_time = stmt.column<std::optional<std::int64_t>>(5);
  edge.weight = stmt.column<std::optional<double>>(6);
  edge.confidence = stmt.column<std::optional<double>>(7);
  return edge;
}

template <class... Args>
VaultResult<std::vector<EdgeRecord>> read_edges(sql::Connection& conn, std::string_view text,
                                                const Args&... args) {
  return detail::lift(sql::query_all(conn, text, read_edge_row, args...));
}

// Reads the row that a single-row statement gives, if any.
VaultResult<std::optional<detail::NodeRow>> fetch_node_row(sql::CachedStatement& stmt) {
  QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
  if (step == sql::Statement::Step::done) return std::optional<detail::NodeRow>{};
  return std::optional<detail::NodeRow>(detail::read_node_row(*stmt));
}

using RowRef = std::pair<std::int64_t, TimeMs>;  // (rowid, created_at)

VaultResult<std::vector<RowRef>> select_node_rowids(sql::Connection& conn, const NodeQuery& query) {
  std::string text = "SELECT rowid, created_at FROM nodes WHERE 1=1";
  if (!query.include_inactive) text += " AND status = 'active'";
  if (query.node_type) text += " AND node_type = ?";
  if (query.node_class) text += " AND node_class = ?";
  if (query.ring) text += " AND ring = ?";
  if (query.source_kind) text += " AND source_kind = ?";
  if (query.created_between) text += " AND created_at >= ? AND created_at <= ?";
  text += query.include_inactive ? " ORDER BY created_at DESC, rowid DESC"
                                 : " ORDER BY created_at DESC, rowid ASC";
  if (query.limit) {
    // SQLite reads a LIMIT beyond the signed 64-bit range as no number at
    // all; every such limit means "all rows" anyway.
    const std::uint64_t limit =
        std::min<std::uint64_t>(*query.limit, std::numeric_limits<std::int64_t>::max());
    text += " LIMIT " + std::to_string(limit);
  }
  QM_TRY_ASSIGN(auto prepared, detail::lift(conn.prepare(text)));
  sql::Statement& stmt = prepared;
  int index = 0;
  sql::SqlResult<void> bound;
  for (const auto* value : {&query.node_type, &query.node_class, &query.ring, &query.source_kind}) {
    if (*value && bound) bound = stmt.bind_text(++index, **value);
  }
  if (query.created_between && bound)
    bound = stmt.bind_int64(++index, query.created_between->first);
  if (query.created_between && bound)
    bound = stmt.bind_int64(++index, query.created_between->second);
  QM_TRY(detail::lift(std::move(bound)));

  std::vector<RowRef> rows;
  while (true) {
    QM_TRY_ASSIGN(auto step, detail::lift(stmt.step()));
    if (step == sql::Statement::Step::done) break;
    rows.emplace_back(stmt.column_int64(0), stmt.column_int64(1));
  }
  return rows;
}

// The opened node with the id, read on `conn` (the handle's, or a view's).
VaultResult<std::optional<DecryptedNode>> get_node_row(const VaultCore::Impl& impl,
                                                       sql::Connection& conn,
                                                       std::string_view node_id) {
  static const std::string sql =
      "SELECT " + detail::node_columns() + " FROM nodes WHERE node_id = ?";
  QM_TRY_ASSIGN(auto stmt, detail::prepare_bound(conn, sql, node_id));
  QM_TRY_ASSIGN(auto row, fetch_node_row(stmt));
  if (!row) return std::optional<DecryptedNode>{};
  QM_TRY_ASSIGN(auto node, detail::open_node_row(impl, std::move(*row)));
  return std::optional<DecryptedNode>(std::move(node));
}

VaultResult<std::vector<EdgeRecord>> read_edges_into(sql::Connection& conn,
                                                     std::string_view node_id,
                                                     std::optional<EdgeType> type) {
  if (type) {
    return read_edges(conn,
                      "SELECT " + std::string(kEdgeColumns) +
                          " FROM edges WHERE to_node_id = ? AND edge_type = ? ORDER BY rowid DESC",
                      node_id, edge_type_text(*type));
  }
  return read_edges(conn,
                    "SELECT " + std::string(kEdgeColumns) +
                        " FROM edges WHERE to_node_id = ? ORDER BY rowid DESC",
                    node_id);
}

VaultError row_vanished() { return VaultError::sqlite("query returned no rows", 0); }

VaultResult<std::vector<NodeHead>> load_node_heads(sql::Connection& conn,
                                                   const std::vector<RowRef>& rows) {
  std::vector<NodeHead> heads;
  heads.reserve(rows.size());
  for (const auto& [rowid, created_at] : rows) {
    QM_TRY_ASSIGN(auto stmt,
                  detail::prepare_bound(conn,
                                        "SELECT node_id, node_type, status, "
                                        "length(payload_encrypted) FROM nodes WHERE rowid = ?",
                                        rowid));
    QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
    if (step == sql::Statement::Step::done) return qm_base::make_unexpected(row_vanished());
    NodeHead head;
    head.node_id = stmt->column_text(0);
    head.node_type = stmt->column_text(1);
    head.status = stmt->column_text(2);
    head.created_at = created_at;
    head.payload_len = detail::to_count(stmt->column_int64(3));
    heads.push_back(std::move(head));
  }
  return heads;
}

}  // namespace

namespace detail {

std::string node_columns(std::string_view prefix) {
  static constexpr std::string_view kColumns[] = {
      "node_id",           "node_type",    "node_class", "ring",       "status",
      "payload_encrypted", "payload_hash", "created_at", "updated_at", "schema_version",
      "source_kind",       "device_id",    "dedup_key"};
  std::string out;
  for (const auto column : kColumns) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += column;
  }
  return out;
}

NodeRow read_node_row(const sql::Statement& stmt) {
  NodeRow row;
  row.node_id = stmt.column_text(0);
  row.node_type = stmt.column_text(1);
  row.node_class = stmt.column_text(2);
  row.ring = stmt.column_text(3);
  row.status = stmt.column_text(4);
  row.payload_encrypted = stmt.column_blob(5);
  row.payload_hash = stmt.column_text(6);
  row.created_at = stmt.column_int64(7);
  row.updated_at = stmt.column<std::optional<std::int64_t>>(8);
  row.schema_version = stmt.column_text(9);
  row.source_kind = stmt.column<std::optional<std::string>>(10);
  row.device_id = stmt.column<std::optional<std::string>>(11);
  row.dedup_key = stmt.column<std::optional<std::string>>(12);
  return row;
}

std::string payload_aad(std::string_view node_id, std::string_view schema_version) {
  std::string aad;
  aad.reserve(node_id.size() + 1 + schema_version.size());
  aad += node_id;
  aad += ':';
  aad += schema_version;
  return aad;
}

VaultResult<qm_base::SecretBytes> open_payload(const VaultCryptoBackend& backend, ByteView vmk,
                                               std::string_view node_id, std::string_view node_type,
                                               std::string_view schema_version, ByteView blob) {
  if (blob.size() < kNonceLen) {
    return qm_base::make_unexpected(VaultError::crypto("payload blob shorter than nonce"));
  }
  return open_payload_with_key(backend, derive_artifact_key(vmk, node_type), node_id,
                               schema_version, blob);
}

VaultResult<qm_base::SecretBytes> open_payload_with_key(const VaultCryptoBackend& backend,
                                                        const Key32& key, std::string_view node_id,
                                                        std::string_view schema_version,
                                                        ByteView blob) {
  if (blob.size() < kNonceLen) {
    return qm_base::make_unexpected(VaultError::crypto("payload blob shorter than nonce"));
  }
  const std::string aad = payload_aad(node_id, schema_version);
  QM_TRY_ASSIGN(auto plaintext, detail::lift_crypto(backend.decrypt_aead(
                                    blob.subspan(kNonceLen), key.span(), blob.first(kNonceLen),
                                    qm_base::as_bytes(aad))));
  return plaintext;
}

VaultResult<Json> parse_payload(std::string_view text) {
  QM_TRY_ASSIGN(Json value, qm_base::parse_json(text),
                [](const qm_base::JsonError& e) { return VaultError::serialization(e.message()); });
  return value;
}

namespace {

VaultResult<DecryptedNode> node_from_row(const qm_base::SecretBytes& plaintext, NodeRow row) {
  QM_TRY_ASSIGN(auto payload,
                parse_payload(std::string_view(reinterpret_cast<const char*>(plaintext.data()),
                                               plaintext.size())));
  DecryptedNode node;
  node.node_id = std::move(row.node_id);
  node.node_type = std::move(row.node_type);
  node.node_class = std::move(row.node_class);
  node.ring = std::move(row.ring);
  node.status = std::move(row.status);
  node.payload = std::move(payload);
  node.payload_hash = std::move(row.payload_hash);
  node.created_at = row.created_at;
  node.updated_at = row.updated_at;
  node.schema_version = std::move(row.schema_version);
  node.source_kind = std::move(row.source_kind);
  node.device_id = std::move(row.device_id);
  node.dedup_key = std::move(row.dedup_key);
  return node;
}

}  // namespace

VaultResult<DecryptedNode> open_node_row(const VaultCore::Impl& impl, ByteView vmk, NodeRow row) {
  QM_TRY_ASSIGN(auto plaintext, open_payload(*impl.backend, vmk, row.node_id, row.node_type,
                                             row.schema_version, row.payload_encrypted));
  return node_from_row(plaintext, std::move(row));
}

VaultResult<DecryptedNode> open_node_row(const VaultCore::Impl& impl, NodeRow row) {
  const Key32 key = current_payload_key(impl, row.node_type);
  QM_TRY_ASSIGN(auto plaintext, open_payload_with_key(*impl.backend, key, row.node_id,
                                                      row.schema_version, row.payload_encrypted));
  return node_from_row(plaintext, std::move(row));
}

VaultResult<bool> node_exists(sql::Connection& conn, std::string_view node_id) {
  QM_TRY_ASSIGN(auto found, detail::query_optional<std::int64_t>(
                                conn, "SELECT 1 FROM nodes WHERE node_id = ? LIMIT 1", node_id));
  return found.has_value();
}

}  // namespace detail

VaultResult<std::optional<DecryptedNode>> VaultCore::get_node(std::string_view node_id) {
  std::lock_guard lock(impl_->store_lock);
  return get_node_row(*impl_, impl_->conn, node_id);
}

VaultResult<std::optional<DecryptedNode>> VaultCore::get_node(std::string_view node_id,
                                                              ReadView& view) {
  return detail::read_through(*impl_, view.state_.get(), [&](sql::Connection& conn) {
    return get_node_row(*impl_, conn, node_id);
  });
}

VaultResult<std::optional<DecryptedNode>> VaultCore::get_node_by_dedup_key(
    std::string_view plaintext_key) {
  static const std::string sql = "SELECT " + detail::node_columns() +
                                 " FROM nodes WHERE dedup_key = ?"
                                 " ORDER BY created_at ASC, node_id ASC LIMIT 1";
  std::lock_guard lock(impl_->store_lock);
  QM_TRY_ASSIGN(auto secret, detail::dedup_secret_for_lookup(*impl_, impl_->conn));
  const std::string stored_key = qm_vault_core::dedup_digest(secret.span(), plaintext_key);
  QM_TRY_ASSIGN(auto stmt, detail::prepare_bound(impl_->conn, sql, stored_key));
  QM_TRY_ASSIGN(auto row, fetch_node_row(stmt));
  if (!row) return std::optional<DecryptedNode>{};
  QM_TRY_ASSIGN(auto node, detail::open_node_row(*impl_, std::move(*row)));
  return std::optional<DecryptedNode>(std::move(node));
}

VaultResult<std::optional<Bytes>> VaultCore::get_node_payload_bytes(std::string_view node_id) {
  std::string node_type;
  std::string schema_version;
  Bytes blob;
  {
    std::lock_guard lock(impl_->store_lock);
    QM_TRY_ASSIGN(
        auto stmt,
        detail::prepare_bound(
            impl_->conn,
            "SELECT node_type, schema_version, payload_encrypted FROM nodes WHERE node_id = ?",
            node_id));
    QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
    if (step == sql::Statement::Step::done) return std::optional<Bytes>{};
    node_type = stmt->column_text(0);
    schema_version = stmt->column_text(1);
    blob = stmt->column_blob(2);
  }
  const Key32 key = detail::current_payload_key(*impl_, node_type);
  QM_TRY_ASSIGN(auto plaintext,
                detail::open_payload_with_key(*impl_->backend, key, node_id, schema_version, blob));
  return std::optional<Bytes>(Bytes(plaintext.data(), plaintext.data() + plaintext.size()));
}

VaultResult<std::pair<std::vector<NodeHead>, std::vector<DecryptedNode>>>
VaultCore::query_nodes_skipping(const NodeQuery& query,
                                const std::vector<std::string>& skip_types) {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  // One read transaction, so row ids, heads and rows belong to one state.
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::deferred)));
  QM_TRY_ASSIGN(auto rows, select_node_rowids(conn, query));
  QM_TRY_ASSIGN(auto heads, load_node_heads(conn, rows));

  static const std::string row_sql =
      "SELECT " + detail::node_columns() + " FROM nodes WHERE rowid = ?";
  std::vector<DecryptedNode> nodes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& type = (heads)[i].node_type;
    if (std::find(skip_types.begin(), skip_types.end(), type) != skip_types.end()) continue;
    QM_TRY_ASSIGN(auto stmt, detail::prepare_bound(conn, row_sql, (rows)[i].first));
    QM_TRY_ASSIGN(auto row, fetch_node_row(stmt));
    if (!row) return qm_base::make_unexpected(row_vanished());
    QM_TRY_ASSIGN(auto node, detail::open_node_row(*impl_, std::move(*row)));
    nodes.push_back(std::move(node));
  }
  // A read transaction always ends in ROLLBACK; its failure changes nothing
  // that was read.
  (void)tx.rollback();
  return std::pair(std::move(heads), std::move(nodes));
}

VaultResult<std::vector<DecryptedNode>> VaultCore::query_nodes(const NodeQuery& query) {
  QM_TRY_ASSIGN(auto result, query_nodes_skipping(query, {}));
  return std::move(result.second);
}

VaultResult<std::vector<NodeHead>> VaultCore::query_node_heads(const NodeQuery& query) {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::deferred)));
  QM_TRY_ASSIGN(auto rows, select_node_rowids(conn, query));
  QM_TRY_ASSIGN(auto heads, load_node_heads(conn, rows));
  (void)tx.rollback();
  return heads;
}

VaultResult<std::vector<DecryptedNode>> VaultCore::get_recent_events(std::uint64_t limit) {
  NodeQuery query;
  query.limit = limit;
  return query_nodes(query);
}

VaultResult<std::vector<EdgeRecord>> VaultCore::edges_from(std::string_view node_id) {
  std::lock_guard lock(impl_->store_lock);
  return read_edges(impl_->conn,
                    "SELECT " + std::string(kEdgeColumns) +
                        " FROM edges WHERE from_node_id = ? ORDER BY rowid DESC",
                    node_id);
}

VaultResult<std::vector<EdgeRecord>> VaultCore::edges_into(std::string_view node_id,
                                                           std::optional<EdgeType> type) {
  std::lock_guard lock(impl_->store_lock);
  return read_edges_into(impl_->conn, node_id, type);
}

VaultResult<std::vector<EdgeRecord>> VaultCore::edges_into(std::string_view node_id,
                                                           std::optional<EdgeType> type,
                                                           ReadView& view) {
  return detail::read_through(*impl_, view.state_.get(), [&](sql::Connection& conn) {
    return read_edges_into(conn, node_id, type);
  });
}

VaultResult<VaultTraversal> VaultCore::traverse_edges(std::string_view root_id,
                                                      std::uint32_t max_depth) {
  VaultTraversal traversal;
  traversal.root_node_id = std::string(root_id);
  std::vector<std::string> visited_order;
  {
    std::lock_guard lock(impl_->store_lock);
    std::unordered_set<std::string> visited;
    std::deque<std::pair<std::string, std::uint32_t>> queue;
    queue.emplace_back(std::string(root_id), 0);
    const std::string edge_sql =
        "SELECT " + std::string(kEdgeColumns) + " FROM edges WHERE from_node_id = ?";
    while (!queue.empty()) {
      auto [id, depth] = std::move(queue.front());
      queue.pop_front();
      if (!visited.insert(id).second) continue;
      visited_order.push_back(id);
      if (depth >= max_depth) continue;
      QM_TRY_ASSIGN(auto edges, read_edges(impl_->conn, edge_sql, id));
      for (auto& edge : edges) {
        if (!visited.contains(edge.to_node_id)) queue.emplace_back(edge.to_node_id, depth + 1);
        traversal.edges.push_back(std::move(edge));
      }
    }
  }
  for (const auto& id : visited_order) {
    QM_TRY_ASSIGN(auto node, get_node(id));
    if (node) traversal.nodes.push_back(std::move(*node));
  }
  return traversal;
}

VaultResult<FileSpace> VaultCore::file_space() {
  std::lock_guard lock(impl_->store_lock);
  FileSpace space;
  for (auto [pragma, field] : {std::pair{"PRAGMA page_size", &space.page_size},
                               std::pair{"PRAGMA page_count", &space.page_count},
                               std::pair{"PRAGMA freelist_count", &space.freelist_count}}) {
    QM_TRY_ASSIGN(auto value, detail::query_optional<std::int64_t>(impl_->conn, pragma));
    *field = detail::to_count(value.value_or(0));
  }
  return space;
}

}  // namespace qm_vault_core
