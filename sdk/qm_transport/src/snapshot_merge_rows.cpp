// Typed row access, live-rows views, literal quoting and family selection.
#include "qm_transport/snapshot_merge_rows.h"

#include <qm_base/sqlite.h>
#include <qm_base/unicode.h>

#include <algorithm>

#include "qm_transport/vault_identity.h"

namespace qm_transport {
namespace {

using qm_base::sqlite::ColumnType;
using qm_base::sqlite::SqliteError;
using qm_base::sqlite::Statement;
using K = RowReadErrorKind;

const char* class_name(ColumnType t) {
  switch (t) {
    case ColumnType::integer:
      return "Integer";
    case ColumnType::real:
      return "Real";
    case ColumnType::text:
      return "Text";
    case ColumnType::blob:
      return "Blob";
    case ColumnType::null:
      return "Null";
  }
  return "Unknown";
}

RowReadError from_sqlite(const SqliteError& e) {
  RowReadError out(K::Sqlite, e.detail);
  out.sqlite_code = e.code;
  return out;
}

RowResult<ColumnType> column_class(const Statement& stmt, int index) {
  if (index < 0 || index >= stmt.column_count()) {
    return qm_base::make_unexpected(RowReadError(K::InvalidColumn, std::to_string(index)));
  }
  return stmt.column_type(index);
}

RowReadError type_error(const Statement& stmt, int index, ColumnType found) {
  return RowReadError(K::Type, "column " + std::to_string(index) + " (" + stmt.column_name(index) +
                                   ") holds " + class_name(found));
}

RowResult<void> bind_all(Statement& stmt, const std::vector<SqlParam>& params) {
  stmt.reset();
  stmt.clear_bindings();
  const int n = static_cast<int>(params.size());
  for (int i = 0; i < n; ++i) {
    const SqlParam& p = params[static_cast<std::size_t>(i)];
    qm_base::sqlite::SqlResult<void> r;
    switch (p.kind) {
      case SqlParam::Kind::Text:
        r = stmt.bind_text(i + 1, p.text);
        break;
      case SqlParam::Kind::Integer:
        r = stmt.bind_int64(i + 1, p.integer);
        break;
      case SqlParam::Kind::Null:
        r = stmt.bind_null(i + 1);
        break;
    }
    if (!r) {
      if (r.error().primary_code() == qm_base::sqlite::codes::kRange) {
        return qm_base::make_unexpected(RowReadError(
            K::WrongParameterCount,
            "the statement declares " + std::to_string(i) + ", given " + std::to_string(n)));
      }
      return qm_base::make_unexpected(from_sqlite(r.error()));
    }
  }
  // One more position must not exist: the statement declares exactly n.
  if (stmt.bind_null(n + 1)) {
    stmt.clear_bindings();
    return qm_base::make_unexpected(RowReadError(
        K::WrongParameterCount,
        "the statement declares more than " + std::to_string(n) + ", given " + std::to_string(n)));
  }
  return {};
}

}  // namespace

RowResult<std::string> column_text(const Statement& stmt, int index) {
  QM_TRY_ASSIGN(ColumnType t, column_class(stmt, index));
  if (t != ColumnType::text) return qm_base::make_unexpected(type_error(stmt, index, t));
  std::string text = stmt.column_text(index);
  if (!qm_base::is_valid_utf8(text)) {
    return qm_base::make_unexpected(RowReadError(K::Utf8, std::to_string(index)));
  }
  return text;
}

RowResult<std::optional<std::string>> column_opt_text(const Statement& stmt, int index) {
  QM_TRY_ASSIGN(ColumnType t, column_class(stmt, index));
  if (t == ColumnType::null) return std::optional<std::string>{};
  QM_TRY_ASSIGN(std::string text, column_text(stmt, index));
  return std::optional<std::string>(std::move(text));
}

RowResult<std::int64_t> column_i64(const Statement& stmt, int index) {
  QM_TRY_ASSIGN(ColumnType t, column_class(stmt, index));
  if (t != ColumnType::integer) return qm_base::make_unexpected(type_error(stmt, index, t));
  return stmt.column_int64(index);
}

RowResult<std::optional<std::int64_t>> column_opt_i64(const Statement& stmt, int index) {
  QM_TRY_ASSIGN(ColumnType t, column_class(stmt, index));
  if (t == ColumnType::null) return std::optional<std::int64_t>{};
  QM_TRY_ASSIGN(std::int64_t v, column_i64(stmt, index));
  return std::optional<std::int64_t>(v);
}

RowResult<bool> column_bool(const Statement& stmt, int index) {
  QM_TRY_ASSIGN(std::int64_t v, column_i64(stmt, index));
  return v != 0;
}

RowResult<std::vector<std::uint8_t>> column_bytes(const Statement& stmt, int index) {
  QM_TRY_ASSIGN(ColumnType t, column_class(stmt, index));
  if (t != ColumnType::blob) return qm_base::make_unexpected(type_error(stmt, index, t));
  return stmt.column_blob(index);
}

RowResult<void> for_each_row(Statement& stmt, const std::vector<SqlParam>& params,
                             const std::function<RowResult<void>(const Statement&)>& each) {
  QM_TRY(bind_all(stmt, params));
  for (;;) {
    auto step = stmt.step();
    if (!step) {
      stmt.reset();
      return qm_base::make_unexpected(from_sqlite(step.error()));
    }
    if (*step == Statement::Step::done) break;
    if (auto r = each(stmt); !r) {
      stmt.reset();
      return r;
    }
  }
  stmt.reset();
  return {};
}

RowResult<void> with_first_row(Statement& stmt, const std::vector<SqlParam>& params,
                               const std::function<RowResult<void>(const Statement&)>& first) {
  QM_TRY(bind_all(stmt, params));
  auto step = stmt.step();
  RowResult<void> out;
  if (!step) {
    out = qm_base::make_unexpected(from_sqlite(step.error()));
  } else if (*step == Statement::Step::done) {
    out = qm_base::make_unexpected(RowReadError(K::NoRows));
  } else {
    out = first(stmt);
  }
  stmt.reset();
  return out;
}

RowResult<void> execute(Statement& stmt, const std::vector<SqlParam>& params) {
  return for_each_row(stmt, params, [](const Statement&) -> RowResult<void> { return {}; });
}

RowResult<NodeRow> read_node_row(const Statement& stmt, int start) {
  NodeRow row;
  QM_TRY_ASSIGN(row.node_id, column_text(stmt, start));
  QM_TRY_ASSIGN(row.node_type, column_text(stmt, start + 1));
  QM_TRY_ASSIGN(row.node_class, column_text(stmt, start + 2));
  QM_TRY_ASSIGN(row.ring, column_text(stmt, start + 3));
  QM_TRY_ASSIGN(row.status, column_text(stmt, start + 4));
  QM_TRY_ASSIGN(row.created_at, column_i64(stmt, start + 5));
  QM_TRY_ASSIGN(row.updated_at, column_opt_i64(stmt, start + 6));
  QM_TRY_ASSIGN(row.schema_version, column_text(stmt, start + 7));
  QM_TRY_ASSIGN(row.source_kind, column_opt_text(stmt, start + 8));
  QM_TRY_ASSIGN(row.device_id, column_opt_text(stmt, start + 9));
  return row;
}

std::string quote_literals(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '\'';
    for (char c : names[i]) {
      out += c;
      if (c == '\'') out += '\'';
    }
    out += '\'';
  }
  return out;
}

std::string live_rows(std::string_view schema, std::string_view table) {
  const std::string s(schema);
  const std::string derived = quote_literals({std::string(kDerivedNodeType)});
  const std::string derived_ids =
      "(SELECT node_id FROM " + s + ".nodes WHERE node_type IN (" + derived + "))";
  const std::string head = "(SELECT rowid AS rowid, * FROM " + s + "." + std::string(table);
  if (table == "nodes") return head + " WHERE node_type NOT IN (" + derived + "))";
  if (table == "edges") {
    return head + " WHERE from_node_id NOT IN " + derived_ids + " AND to_node_id NOT IN " +
           derived_ids + ")";
  }
  if (table == "envelopes") return head + " WHERE node_id NOT IN " + derived_ids + ")";
  return head + ")";
}

namespace {

// True when (a.order, a.id) comes strictly before (b.order, b.id).
bool before(std::int64_t ao, const std::string& aid, std::int64_t bo, const std::string& bid) {
  if (ao != bo) return ao < bo;
  return aid < bid;
}

}  // namespace

std::optional<EarliestMember> earliest_member(const std::vector<FamilyMember>& members) {
  std::optional<EarliestMember> best;
  for (const auto& m : members) {
    if (!best || before(m.order, m.node_id, best->order, best->node_id)) {
      best = EarliestMember{m.order, m.node_id};
    }
  }
  return best;
}

std::optional<std::size_t> winning_group(
    const std::vector<std::pair<std::string, std::vector<FamilyMember>>>& groups) {
  // Visit in ascending key order; the index keeps the caller's position.
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return groups[a].first < groups[b].first; });
  struct Summary {
    bool all_marked;
    EarliestMember earliest;
  };
  std::optional<std::size_t> winner;
  std::optional<Summary> best;
  for (std::size_t i : order) {
    const auto& members = groups[i].second;
    auto earliest = earliest_member(members);
    if (!earliest) continue;
    bool all = true;
    for (const auto& m : members) all = all && m.marked;
    const Summary s{all, *earliest};
    const bool smaller = !best || (s.all_marked != best->all_marked
                                       ? !s.all_marked
                                       : before(s.earliest.order, s.earliest.node_id,
                                                best->earliest.order, best->earliest.node_id));
    if (smaller) {
      best = s;
      winner = i;
    }
  }
  return winner;
}

std::optional<EarliestMember> earliest_matching(const std::vector<FamilyMember>& winners,
                                                const FamilyMember& reference) {
  std::vector<FamilyMember> matching;
  for (const auto& m : winners) {
    if (m.match_text == reference.match_text && m.match_number == reference.match_number) {
      matching.push_back(m);
    }
  }
  return earliest_member(matching);
}

}  // namespace qm_transport

// ---------------------------------------------------------------------------
// The merge's statements.

namespace qm_transport {
namespace {

std::string live(MergeCopy copy, VaultTable table) {
  return live_rows(schema_name(copy), table_name(table));
}

std::string quoted(std::string_view name) { return quote_literals({std::string(name)}); }

// Columns that the counts may compare: the vault's own id columns.
bool is_id_column(std::string_view column) {
  for (std::string_view c : {"node_id", "edge_id", "envelope_id", "from_node_id", "to_node_id"}) {
    if (column == c) return true;
  }
  return false;
}

}  // namespace

std::string_view schema_name(MergeCopy copy) {
  switch (copy) {
    case MergeCopy::Local:
      return "l";
    case MergeCopy::Cloud:
      return "r";
    case MergeCopy::Base:
      return "b";
    case MergeCopy::Output:
      return "main";
  }
  throw qm_base::ProgrammingError("unknown merge copy");
}

std::string_view table_name(VaultTable table) {
  switch (table) {
    case VaultTable::Nodes:
      return "nodes";
    case VaultTable::Edges:
      return "edges";
    case VaultTable::Envelopes:
      return "envelopes";
    case VaultTable::VaultState:
      return "vault_state";
  }
  throw qm_base::ProgrammingError("unknown vault table");
}

std::string_view id_column(VaultTable table) {
  switch (table) {
    case VaultTable::Nodes:
      return "node_id";
    case VaultTable::Edges:
      return "edge_id";
    case VaultTable::Envelopes:
      return "envelope_id";
    case VaultTable::VaultState:
      return "key";
  }
  throw qm_base::ProgrammingError("unknown vault table");
}

std::string quick_check_sql(MergeCopy copy) {
  return "PRAGMA " + std::string(schema_name(copy)) + ".quick_check";
}

std::string schema_objects_sql(MergeCopy copy) {
  return "SELECT type, name FROM " + std::string(schema_name(copy)) +
         ".sqlite_master WHERE type <> 'index' ORDER BY name";
}

std::string table_info_sql(MergeCopy copy, VaultTable table) {
  return "PRAGMA " + std::string(schema_name(copy)) + ".table_info(" +
         std::string(table_name(table)) + ")";
}

std::string vault_state_rows_sql(MergeCopy copy) {
  return "SELECT key, value FROM " + std::string(schema_name(copy)) + ".vault_state";
}

std::string changed_nodes_sql(MergeCopy x, MergeCopy y) {
  return "SELECT x.node_id, x.node_type, x.node_class, x.ring, x.status, x.created_at,\n"
         "x.updated_at, x.schema_version, x.source_kind, x.device_id,\n"
         "x.payload_encrypted, y.payload_encrypted, x.dedup_key\n"
         "FROM " +
         live(x, VaultTable::Nodes) + " x JOIN " + live(y, VaultTable::Nodes) +
         " y USING (node_id)\n"
         "WHERE x.payload_hash IS NOT y.payload_hash\n"
         "OR x.payload_encrypted IS NOT y.payload_encrypted";
}

std::string creation_order_sql(MergeCopy copy, VaultTable table) {
  if (table == VaultTable::VaultState) {
    throw qm_base::ProgrammingError("vault_state has no creation order");
  }
  return "SELECT created_at, " + std::string(id_column(table)) + " FROM " + live(copy, table) +
         " ORDER BY rowid";
}

std::string audit_revocations_sql(MergeCopy copy) {
  const std::string nodes = live(copy, VaultTable::Nodes);
  return "SELECT e.from_node_id, e.to_node_id FROM " + live(copy, VaultTable::Edges) +
         " e\n"
         "JOIN " +
         nodes +
         " f ON f.node_id = e.from_node_id\n"
         "JOIN " +
         nodes +
         " t ON t.node_id = e.to_node_id\n"
         "WHERE e.edge_type = " +
         quoted(kRevokesEdgeType) + "\nAND f.node_type = " + quoted(kProvenanceNodeType) +
         " AND f.node_class = " + quoted(kAuditNodeClass) +
         "\nAND t.node_type = " + quoted(kProvenanceNodeType) +
         " AND t.node_class = " + quoted(kAuditNodeClass);
}

std::string dedup_key_changes_sql(MergeCopy x, MergeCopy y) {
  return "SELECT x.dedup_key, y.dedup_key FROM " + live(x, VaultTable::Nodes) + " x JOIN " +
         live(y, VaultTable::Nodes) +
         " y USING (node_id)\n"
         "WHERE x.dedup_key IS NOT y.dedup_key";
}

std::string status_replay_sql() {
  return "SELECT ln.node_id, ln.status, ln.updated_at, rn.status, rn.updated_at\n"
         "FROM " +
         live(MergeCopy::Local, VaultTable::Nodes) + " ln JOIN " +
         live(MergeCopy::Cloud, VaultTable::Nodes) + " rn ON rn.node_id = ln.node_id";
}

std::string dangling_audit_edges_sql() {
  return "SELECT e.edge_id, e.from_node_id, e.to_node_id, e.edge_type,\n"
         "EXISTS (SELECT 1 FROM main.nodes f\n"
         "WHERE f.node_id = e.from_node_id\n"
         "AND f.node_type = " +
         quoted(kProvenanceNodeType) + "\nAND f.node_class = " + quoted(kAuditNodeClass) +
         ")\n"
         "FROM main.edges e\n"
         "WHERE e.from_node_id NOT IN (SELECT node_id FROM main.nodes)\n"
         "OR e.to_node_id NOT IN (SELECT node_id FROM main.nodes)";
}

std::string dedup_key_rewrite_sql() {
  return "SELECT node_id, dedup_key FROM main.nodes\n"
         "WHERE dedup_key IS NOT NULL AND substr(dedup_key, 1, " +
         std::to_string(kDedupKeyPrefix.size()) + ") <> " + quoted(kDedupKeyPrefix);
}

std::string node_by_id_sql() {
  return "SELECT " + std::string(kNodeColumns) + " FROM main.nodes WHERE node_id = ?1";
}

std::string status_in_copy_sql(MergeCopy copy) {
  return "SELECT status FROM " + live(copy, VaultTable::Nodes) + " WHERE node_id = ?1";
}

std::string first_revocation_target_sql() {
  return "SELECT to_node_id FROM main.edges WHERE from_node_id = ?1\nAND edge_type = " +
         quoted(kRevokesEdgeType) + " ORDER BY rowid LIMIT 1";
}

std::string revokers_sql() {
  return "SELECT e.from_node_id, n.rowid FROM main.edges e\n"
         "JOIN main.nodes n ON n.node_id = e.from_node_id\n"
         "WHERE e.to_node_id = ?1 AND e.edge_type = " +
         quoted(kRevokesEdgeType);
}

std::string nodes_of_type_sql() {
  return "SELECT " + std::string(kNodeColumns) +
         " FROM main.nodes WHERE node_type = ?1 ORDER BY rowid";
}

std::string unknown_status_count_sql(MergeCopy copy) {
  std::vector<std::string> statuses;
  for (std::string_view s : kNodeStatuses) statuses.emplace_back(s);
  return "SELECT COUNT(*) FROM " + live(copy, VaultTable::Nodes) + " WHERE status NOT IN (" +
         quote_literals(statuses) + ")";
}

std::string orphan_count_sql(MergeCopy copy, VaultTable table, std::string_view column,
                             MergeCopy other_copy, VaultTable other) {
  if (!is_id_column(column)) throw qm_base::ProgrammingError("not an id column");
  const std::string c(column);
  return "SELECT COUNT(*) FROM " + std::string(schema_name(copy)) + "." +
         std::string(table_name(table)) + " WHERE " + c + " NOT IN (SELECT " + c + " FROM " +
         std::string(schema_name(other_copy)) + "." + std::string(table_name(other)) + ")";
}

std::string non_bootstrap_count_sql(std::size_t bootstrap_types) {
  std::string marks;
  for (std::size_t i = 0; i < bootstrap_types; ++i) marks += i == 0 ? "?" : ", ?";
  return "SELECT COUNT(*) FROM nodes WHERE node_type NOT IN (" + marks + ")";
}

std::string missing_in_copy_count_sql(VaultTable table, MergeCopy other) {
  const std::string id(id_column(table));
  const std::string t(table_name(table));
  return "SELECT COUNT(*) FROM " + t + " WHERE " + id + " NOT IN (SELECT " + id + " FROM " +
         std::string(schema_name(other)) + "." + t + ")";
}

RowResult<std::string> read_text0(const Statement& stmt) { return column_text(stmt, 0); }
RowResult<std::int64_t> read_i64_0(const Statement& stmt) { return column_i64(stmt, 0); }
RowResult<std::vector<std::uint8_t>> read_bytes0(const Statement& stmt) {
  return column_bytes(stmt, 0);
}
RowResult<std::string> read_table_info_name(const Statement& stmt) { return column_text(stmt, 1); }
RowResult<NodeRow> read_node_row0(const Statement& stmt) { return read_node_row(stmt, 0); }

RowResult<SchemaObject> read_schema_object(const Statement& stmt) {
  SchemaObject row;
  QM_TRY_ASSIGN(row.type, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.name, column_text(stmt, 1));
  return row;
}

RowResult<ChangedNode> read_changed_node(const Statement& stmt) {
  ChangedNode row;
  QM_TRY_ASSIGN(row.node, read_node_row(stmt, 0));
  QM_TRY_ASSIGN(row.x_payload, column_bytes(stmt, 10));
  QM_TRY_ASSIGN(row.y_payload, column_bytes(stmt, 11));
  QM_TRY_ASSIGN(row.x_dedup_key, column_opt_text(stmt, 12));
  return row;
}

RowResult<CreatedRow> read_created_row(const Statement& stmt) {
  CreatedRow row;
  QM_TRY_ASSIGN(row.created_at, column_i64(stmt, 0));
  QM_TRY_ASSIGN(row.id, column_text(stmt, 1));
  return row;
}

RowResult<EdgeEnds> read_edge_ends(const Statement& stmt) {
  EdgeEnds row;
  QM_TRY_ASSIGN(row.from_node_id, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.to_node_id, column_text(stmt, 1));
  return row;
}

RowResult<DedupKeyPair> read_dedup_key_pair(const Statement& stmt) {
  DedupKeyPair row;
  QM_TRY_ASSIGN(row.x, column_opt_text(stmt, 0));
  QM_TRY_ASSIGN(row.y, column_opt_text(stmt, 1));
  return row;
}

RowResult<StatusReplayRow> read_status_replay_row(const Statement& stmt) {
  StatusReplayRow row;
  QM_TRY_ASSIGN(row.node_id, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.local_status, column_text(stmt, 1));
  QM_TRY_ASSIGN(row.local_updated_at, column_opt_i64(stmt, 2));
  QM_TRY_ASSIGN(row.cloud_status, column_text(stmt, 3));
  QM_TRY_ASSIGN(row.cloud_updated_at, column_opt_i64(stmt, 4));
  return row;
}

RowResult<ForeignKeyViolation> read_foreign_key_violation(const Statement& stmt) {
  ForeignKeyViolation row;
  QM_TRY_ASSIGN(row.table, column_text(stmt, 0));
  QM_TRY_ASSIGN(auto rowid, column_opt_i64(stmt, 1));
  row.rowid = rowid.value_or(-1);
  return row;
}

RowResult<DedupHolder> read_dedup_holder(const Statement& stmt) {
  DedupHolder row;
  QM_TRY_ASSIGN(row.dedup_key, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.node_id, column_text(stmt, 1));
  QM_TRY_ASSIGN(row.created_at, column_i64(stmt, 2));
  QM_TRY_ASSIGN(row.status, column_text(stmt, 3));
  return row;
}

RowResult<DanglingAuditEdge> read_dangling_audit_edge(const Statement& stmt) {
  DanglingAuditEdge row;
  QM_TRY_ASSIGN(row.edge_id, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.from_node_id, column_text(stmt, 1));
  QM_TRY_ASSIGN(row.to_node_id, column_text(stmt, 2));
  QM_TRY_ASSIGN(row.edge_type, column_text(stmt, 3));
  QM_TRY_ASSIGN(row.from_audit_record, column_bool(stmt, 4));
  return row;
}

RowResult<RowidNode> read_rowid_node(const Statement& stmt) {
  RowidNode row;
  QM_TRY_ASSIGN(row.rowid, column_i64(stmt, 0));
  QM_TRY_ASSIGN(row.node_id, column_text(stmt, 1));
  return row;
}

RowResult<NodeDedupKey> read_node_dedup_key(const Statement& stmt) {
  NodeDedupKey row;
  QM_TRY_ASSIGN(row.node_id, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.dedup_key, column_text(stmt, 1));
  return row;
}

RowResult<Revoker> read_revoker(const Statement& stmt) {
  Revoker row;
  QM_TRY_ASSIGN(row.from_node_id, column_text(stmt, 0));
  QM_TRY_ASSIGN(row.rowid, column_i64(stmt, 1));
  return row;
}

RowResult<std::set<std::string>> read_dangling_edge_ends(Statement& stmt) {
  std::set<std::string> ids;
  QM_TRY(for_each_row(stmt, {}, [&](const Statement& s) -> RowResult<void> {
    QM_TRY_ASSIGN(std::string id, column_text(s, 0));
    ids.insert(std::move(id));
    return {};
  }));
  return ids;
}

RowResult<std::map<std::string, std::string>> read_vault_state_rows(Statement& stmt) {
  std::map<std::string, std::string> rows;
  QM_TRY(for_each_row(stmt, {}, [&](const Statement& s) -> RowResult<void> {
    QM_TRY_ASSIGN(std::string key, column_text(s, 0));
    QM_TRY_ASSIGN(std::string value, column_text(s, 1));
    rows.insert_or_assign(std::move(key), std::move(value));
    return {};
  }));
  return rows;
}

RowResult<std::int64_t> read_count(Statement& stmt, const std::vector<SqlParam>& params) {
  return query_one<std::int64_t>(stmt, params, read_i64_0);
}

RowResult<void> step_and_drop(Statement& stmt) {
  return with_first_row(stmt, {}, [](const Statement&) -> RowResult<void> { return {}; });
}

RowResult<void> replay_status(Statement& update, std::string_view status,
                              std::optional<std::int64_t> updated_at, std::string_view node_id) {
  return execute(update,
                 {SqlParam::of(status), updated_at ? SqlParam::of(*updated_at) : SqlParam::null(),
                  SqlParam::of(node_id)});
}

}  // namespace qm_transport
