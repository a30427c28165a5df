// Row access for the vault merge and the snapshot provider: typed column
// reads by position, the two read shapes (all rows, exactly one row) with
// their failures, the node-row reader, the live-rows views of an attached
// copy, the quoting of spliced text literals, and the selection rules of the
// duplicate-family settlement.
//
// A column is read only from the storage class it is declared for: a REAL
// or BLOB is never turned into text or a number, an INTEGER never into text,
// and TEXT that is not UTF-8 is refused. A failed read hands back no
// partial list.
//
// Thread safety: a read runs on the caller's connection, in its thread.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm_base::sqlite {
class Statement;
}

namespace qm_transport {

enum class RowReadErrorKind : std::uint8_t {
  NoRows,
  WrongParameterCount,
  InvalidColumn,
  Type,
  Utf8,
  Sqlite,
};

}  // namespace qm_transport

template <>
struct qm_base::ErrorCases<qm_transport::RowReadErrorKind> {
  using K = qm_transport::RowReadErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NoRows, "no_rows", "query returned no rows"},
      {K::WrongParameterCount, "wrong_parameter_count", "wrong number of parameters: {}"},
      {K::InvalidColumn, "invalid_column", "invalid column index {}"},
      {K::Type, "type", "invalid column type: {}"},
      {K::Utf8, "utf8", "invalid UTF-8 in column {}"},
      {K::Sqlite, "sqlite", "{}"},
  };
};

namespace qm_transport {

struct RowReadError : qm_base::Error<RowReadErrorKind> {
  using Error::Error;
  int sqlite_code = 0;  // the SQLite result code of a Sqlite failure
};

template <class T>
using RowResult = qm_base::Result<T, RowReadError>;

// Typed reads of column `index` of the current row.
RowResult<std::string> column_text(const qm_base::sqlite::Statement& stmt, int index);
RowResult<std::optional<std::string>> column_opt_text(const qm_base::sqlite::Statement& stmt,
                                                      int index);
RowResult<std::int64_t> column_i64(const qm_base::sqlite::Statement& stmt, int index);
RowResult<std::optional<std::int64_t>> column_opt_i64(const qm_base::sqlite::Statement& stmt,
                                                      int index);
RowResult<bool> column_bool(const qm_base::sqlite::Statement& stmt, int index);
RowResult<std::vector<std::uint8_t>> column_bytes(const qm_base::sqlite::Statement& stmt,
                                                  int index);

// A bound parameter: text, or an integer (rowids), or NULL.
struct SqlParam {
  enum class Kind : std::uint8_t { Text, Integer, Null } kind = Kind::Null;
  std::string text;
  std::int64_t integer = 0;

  static SqlParam of(std::string_view t) { return {Kind::Text, std::string(t), 0}; }
  static SqlParam of(std::int64_t v) { return {Kind::Integer, {}, v}; }
  static SqlParam null() { return {}; }
};

template <class Row>
using RowMapper = std::function<RowResult<Row>(const qm_base::sqlite::Statement&)>;

// Binds `params` (their number must equal the statement's) and calls `each`
// for every row in order; the first failure ends the read.
RowResult<void> for_each_row(
    qm_base::sqlite::Statement& stmt, const std::vector<SqlParam>& params,
    const std::function<RowResult<void>(const qm_base::sqlite::Statement&)>& each);
// Binds and calls `first` on the first row only (NoRows without one); the
// statement is reset afterwards whatever the outcome.
RowResult<void> with_first_row(
    qm_base::sqlite::Statement& stmt, const std::vector<SqlParam>& params,
    const std::function<RowResult<void>(const qm_base::sqlite::Statement&)>& first);

// Every row mapped; the first failure discards the rows mapped so far.
template <class Row>
RowResult<std::vector<Row>> query_all(qm_base::sqlite::Statement& stmt,
                                      const std::vector<SqlParam>& params,
                                      const RowMapper<Row>& map) {
  std::vector<Row> rows;
  QM_TRY(for_each_row(stmt, params, [&](const qm_base::sqlite::Statement& s) -> RowResult<void> {
    QM_TRY_ASSIGN(Row row, map(s));
    rows.push_back(std::move(row));
    return {};
  }));
  return rows;
}

// The first row mapped, or NoRows.
template <class Row>
RowResult<Row> query_one(qm_base::sqlite::Statement& stmt, const std::vector<SqlParam>& params,
                         const RowMapper<Row>& map) {
  std::optional<Row> out;
  QM_TRY(with_first_row(stmt, params, [&](const qm_base::sqlite::Statement& s) -> RowResult<void> {
    QM_TRY_ASSIGN(Row row, map(s));
    out = std::move(row);
    return {};
  }));
  return std::move(*out);
}

// Binds and runs a statement that returns no rows.
RowResult<void> execute(qm_base::sqlite::Statement& stmt, const std::vector<SqlParam>& params);

struct NodeRow {
  std::string node_id;
  std::string node_type;
  std::string node_class;
  std::string ring;
  std::string status;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> updated_at;
  std::string schema_version;
  std::optional<std::string> source_kind;
  std::optional<std::string> device_id;

  friend bool operator==(const NodeRow&, const NodeRow&) = default;
};

inline constexpr std::string_view kNodeColumns =
    "node_id, node_type, node_class, ring, status, created_at, updated_at, schema_version, "
    "source_kind, device_id";

// The ten node columns from column `start` on.
RowResult<NodeRow> read_node_row(const qm_base::sqlite::Statement& stmt, int start);

// Each name single-quoted with inner quotes doubled, joined by ", ".
std::string quote_literals(const std::vector<std::string>& names);

// The parenthesised selection of the live rows of `table` in `schema`, each
// with its rowid in the column `rowid`: nodes not of a derived type, edges
// and envelopes that touch no derived node of the same schema.
std::string live_rows(std::string_view schema, std::string_view table);

// A member of a duplicate family.
struct FamilyMember {
  std::string node_id;
  std::int64_t order = 0;
  bool marked = false;
  std::string match_text;
  std::uint32_t match_number = 0;
};

struct EarliestMember {
  std::int64_t order = 0;
  std::string node_id;
  friend bool operator==(const EarliestMember&, const EarliestMember&) = default;
};

// Rule 1: smallest ordering value, then smaller id, then first met; none for
// an empty list.
std::optional<EarliestMember> earliest_member(const std::vector<FamilyMember>& members);

// Rule 2: of groups visited in ascending key order, the one whose (all
// marked, earliest order, earliest id) is smallest; a tie keeps the first.
// Returns its index in `groups`, or none for no groups.
std::optional<std::size_t> winning_group(
    const std::vector<std::pair<std::string, std::vector<FamilyMember>>>& groups);

// Rule 3: the earliest of the winning group's members whose match key equals
// the reference's; none when no member matches.
std::optional<EarliestMember> earliest_matching(const std::vector<FamilyMember>& winners,
                                                const FamilyMember& reference);

// ---------------------------------------------------------------------------
// The merge's statements. The merged output is the connection's main
// database; the copies it reads are attached as "l" (local), "r" (cloud) and
// "b" (base). Only these schema names, the vault's own table and column
// names and the fixed literals below are written into a statement's text;
// every value that comes from a row or a caller is bound.

enum class MergeCopy : std::uint8_t { Local, Cloud, Base, Output };
enum class VaultTable : std::uint8_t { Nodes, Edges, Envelopes, VaultState };

std::string_view schema_name(MergeCopy copy);   // "l", "r", "b", "main"
std::string_view table_name(VaultTable table);  // "nodes", "edges", ...
// The id column of nodes, edges and envelopes ("node_id", "edge_id",
// "envelope_id"); "key" for vault_state.
std::string_view id_column(VaultTable table);

// The tables whose columns the checks of the attached copies compare, in
// the order they are checked.
inline constexpr VaultTable kCheckedTables[] = {VaultTable::Nodes, VaultTable::Edges,
                                                VaultTable::Envelopes, VaultTable::VaultState};

inline constexpr std::string_view kRevokesEdgeType = "revokes";
inline constexpr std::string_view kProvenanceNodeType = "ProvenanceRecord";
inline constexpr std::string_view kAuditNodeClass = "Audit";
inline constexpr std::string_view kDedupKeyPrefix = "dk1:";
inline constexpr std::string_view kNodeStatuses[] = {"active",   "superseded", "corrected",
                                                     "disputed", "merged",     "redacted"};

// Checks of the attached copies.
std::string quick_check_sql(MergeCopy copy);
std::string schema_objects_sql(MergeCopy copy);
std::string table_info_sql(MergeCopy copy, VaultTable table);
std::string vault_state_rows_sql(MergeCopy copy);

// Comparisons between two copies.
std::string changed_nodes_sql(MergeCopy x, MergeCopy y);
// `table` is nodes, edges or envelopes.
std::string creation_order_sql(MergeCopy copy, VaultTable table);
std::string audit_revocations_sql(MergeCopy copy);
std::string dedup_key_changes_sql(MergeCopy x, MergeCopy y);

// Steps on the merged output.
inline constexpr std::string_view kDanglingEdgeEndsSql =
    "SELECT from_node_id FROM main.edges\n"
    "WHERE from_node_id NOT IN (SELECT node_id FROM main.nodes)\n"
    "UNION\n"
    "SELECT to_node_id FROM main.edges\n"
    "WHERE to_node_id NOT IN (SELECT node_id FROM main.nodes)";
std::string status_replay_sql();
inline constexpr std::string_view kStatusReplayUpdateSql =
    "UPDATE main.nodes SET status = ?1, updated_at = ?2 WHERE node_id = ?3";
inline constexpr std::string_view kForeignKeyViolationsSql =
    "SELECT \"table\", rowid FROM pragma_foreign_key_check";
inline constexpr std::string_view kEdgeOfRowidSql =
    "SELECT edge_id FROM main.edges WHERE rowid = ?1";
inline constexpr std::string_view kDuplicateDedupKeysSql =
    "SELECT dedup_key, node_id, created_at, status FROM main.nodes\n"
    "WHERE dedup_key IN (\n"
    "SELECT dedup_key FROM main.nodes WHERE dedup_key IS NOT NULL\n"
    "GROUP BY dedup_key HAVING COUNT(*) > 1)\n"
    "ORDER BY dedup_key, node_id";
std::string dangling_audit_edges_sql();
inline constexpr std::string_view kStatusReconciliationSql =
    "SELECT m.node_id FROM main.nodes m\n"
    "LEFT JOIN l.nodes ln ON ln.node_id = m.node_id\n"
    "LEFT JOIN r.nodes rn ON rn.node_id = m.node_id\n"
    "WHERE ln.node_id IS NULL OR rn.node_id IS NULL\n"
    "OR ln.status IS NOT rn.status OR m.status IS NOT ln.status";
inline constexpr std::string_view kStatusReconciliationWithBaseSql =
    "SELECT m.node_id FROM main.nodes m\n"
    "LEFT JOIN b.nodes bn ON bn.node_id = m.node_id\n"
    "LEFT JOIN l.nodes ln ON ln.node_id = m.node_id\n"
    "LEFT JOIN r.nodes rn ON rn.node_id = m.node_id\n"
    "WHERE bn.node_id IS NULL\n"
    "OR m.status IS NOT bn.status\n"
    "OR (ln.node_id IS NOT NULL AND ln.status IS NOT bn.status)\n"
    "OR (rn.node_id IS NOT NULL AND rn.status IS NOT bn.status)";
inline constexpr std::string_view kDedupKeyHoldersSql =
    "SELECT rowid, node_id FROM main.nodes WHERE dedup_key = ?1";
std::string dedup_key_rewrite_sql();
inline constexpr std::string_view kDedupKeyRewriteUpdateSql =
    "UPDATE main.nodes SET dedup_key = ?1 WHERE node_id = ?2";

// Lookups by node id in the merged output.
std::string node_by_id_sql();
inline constexpr std::string_view kSealedPayloadSql =
    "SELECT payload_encrypted FROM main.nodes WHERE node_id = ?1";
std::string status_in_copy_sql(MergeCopy copy);
inline constexpr std::string_view kNodePositionSql =
    "SELECT rowid FROM main.nodes WHERE node_id = ?1";
std::string first_revocation_target_sql();
std::string revokers_sql();
std::string nodes_of_type_sql();

// Scalar counts (column 0 of the first row, no parameters).
inline constexpr std::string_view kCountNodesSql = "SELECT COUNT(*) FROM main.nodes";
inline constexpr std::string_view kCountEdgesSql = "SELECT COUNT(*) FROM main.edges";
inline constexpr std::string_view kNodesWithoutOneEnvelopeSql =
    "SELECT COUNT(*) FROM main.nodes n\n"
    "LEFT JOIN (SELECT node_id, COUNT(*) AS c FROM main.envelopes\n"
    "GROUP BY node_id) e ON e.node_id = n.node_id\n"
    "WHERE IFNULL(e.c, 0) <> 1";
inline constexpr std::string_view kEnvelopesWithoutNodeSql =
    "SELECT COUNT(*) FROM main.envelopes\n"
    "WHERE node_id NOT IN (SELECT node_id FROM main.nodes)";
std::string unknown_status_count_sql(MergeCopy copy);
// Rows of `table` in `copy` whose `column` value is missing from the same
// column of `other` in `other_copy`.
std::string orphan_count_sql(MergeCopy copy, VaultTable table, std::string_view column,
                             MergeCopy other_copy, VaultTable other);

// The snapshot provider's reads (on a connection whose main database is the
// vault or a staged copy).
inline constexpr std::string_view kVmkCheckCountSql =
    "SELECT COUNT(*) FROM vault_state WHERE key = 'vmk_check'";
inline constexpr std::string_view kVaultStateValueSql =
    "SELECT value FROM vault_state WHERE key = ?1";
inline constexpr std::string_view kQuickCheckSql = "PRAGMA quick_check";
inline constexpr std::string_view kJournalModeWalSql = "PRAGMA journal_mode=WAL";
inline constexpr std::string_view kWalCheckpointTruncateSql = "PRAGMA wal_checkpoint(TRUNCATE)";
// One "?" per bootstrap type, bound as a list.
std::string non_bootstrap_count_sql(std::size_t bootstrap_types);
inline constexpr std::string_view kCountStagedEdgesSql = "SELECT COUNT(*) FROM edges";
// Rows of `table` whose id is missing from the same table of `other`.
std::string missing_in_copy_count_sql(VaultTable table, MergeCopy other);

// Rows of the catalogue's reads.
struct SchemaObject {
  std::string type;
  std::string name;
  friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};
struct ChangedNode {
  NodeRow node;
  std::vector<std::uint8_t> x_payload;
  std::vector<std::uint8_t> y_payload;
  std::optional<std::string> x_dedup_key;
};
struct CreatedRow {
  std::int64_t created_at = 0;
  std::string id;
  friend bool operator==(const CreatedRow&, const CreatedRow&) = default;
};
struct EdgeEnds {
  std::string from_node_id;
  std::string to_node_id;
  friend bool operator==(const EdgeEnds&, const EdgeEnds&) = default;
};
struct DedupKeyPair {
  std::optional<std::string> x;
  std::optional<std::string> y;
  friend bool operator==(const DedupKeyPair&, const DedupKeyPair&) = default;
};
struct StatusReplayRow {
  std::string node_id;
  std::string local_status;
  std::optional<std::int64_t> local_updated_at;
  std::string cloud_status;
  std::optional<std::int64_t> cloud_updated_at;
  friend bool operator==(const StatusReplayRow&, const StatusReplayRow&) = default;
};
struct ForeignKeyViolation {
  std::string table;
  std::int64_t rowid = -1;  // -1 for a table without rowids
  friend bool operator==(const ForeignKeyViolation&, const ForeignKeyViolation&) = default;
};
struct DedupHolder {
  std::string dedup_key;
  std::string node_id;
  std::int64_t created_at = 0;
  std::string status;
  friend bool operator==(const DedupHolder&, const DedupHolder&) = default;
};
struct DanglingAuditEdge {
  std::string edge_id;
  std::string from_node_id;
  std::string to_node_id;
  std::string edge_type;
  bool from_audit_record = false;
  friend bool operator==(const DanglingAuditEdge&, const DanglingAuditEdge&) = default;
};
struct RowidNode {
  std::int64_t rowid = 0;
  std::string node_id;
  friend bool operator==(const RowidNode&, const RowidNode&) = default;
};
struct NodeDedupKey {
  std::string node_id;
  std::string dedup_key;
  friend bool operator==(const NodeDedupKey&, const NodeDedupKey&) = default;
};
struct Revoker {
  std::string from_node_id;
  std::int64_t rowid = 0;
  friend bool operator==(const Revoker&, const Revoker&) = default;
};

// Row mappers, one per row shape.
RowResult<std::string> read_text0(const qm_base::sqlite::Statement& stmt);
RowResult<std::int64_t> read_i64_0(const qm_base::sqlite::Statement& stmt);
RowResult<std::vector<std::uint8_t>> read_bytes0(const qm_base::sqlite::Statement& stmt);
RowResult<std::string> read_table_info_name(const qm_base::sqlite::Statement& stmt);
RowResult<SchemaObject> read_schema_object(const qm_base::sqlite::Statement& stmt);
RowResult<ChangedNode> read_changed_node(const qm_base::sqlite::Statement& stmt);
RowResult<CreatedRow> read_created_row(const qm_base::sqlite::Statement& stmt);
RowResult<EdgeEnds> read_edge_ends(const qm_base::sqlite::Statement& stmt);
RowResult<DedupKeyPair> read_dedup_key_pair(const qm_base::sqlite::Statement& stmt);
RowResult<StatusReplayRow> read_status_replay_row(const qm_base::sqlite::Statement& stmt);
RowResult<ForeignKeyViolation> read_foreign_key_violation(const qm_base::sqlite::Statement& stmt);
RowResult<DedupHolder> read_dedup_holder(const qm_base::sqlite::Statement& stmt);
RowResult<DanglingAuditEdge> read_dangling_audit_edge(const qm_base::sqlite::Statement& stmt);
RowResult<RowidNode> read_rowid_node(const qm_base::sqlite::Statement& stmt);
RowResult<NodeDedupKey> read_node_dedup_key(const qm_base::sqlite::Statement& stmt);
RowResult<Revoker> read_revoker(const qm_base::sqlite::Statement& stmt);
RowResult<NodeRow> read_node_row0(const qm_base::sqlite::Statement& stmt);

// The reads whose result is a set or a map.
RowResult<std::set<std::string>> read_dangling_edge_ends(qm_base::sqlite::Statement& stmt);
RowResult<std::map<std::string, std::string>> read_vault_state_rows(
    qm_base::sqlite::Statement& stmt);
// Column 0 of the first row as an integer.
RowResult<std::int64_t> read_count(qm_base::sqlite::Statement& stmt,
                                   const std::vector<SqlParam>& params = {});
// Steps the first row and drops it (the checkpoint).
RowResult<void> step_and_drop(qm_base::sqlite::Statement& stmt);
// The status replay's write: an absent time is written as NULL.
RowResult<void> replay_status(qm_base::sqlite::Statement& update, std::string_view status,
                              std::optional<std::int64_t> updated_at, std::string_view node_id);

}  // namespace qm_transport
