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
