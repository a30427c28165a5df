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
#include <optional>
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

}  // namespace qm_transport
