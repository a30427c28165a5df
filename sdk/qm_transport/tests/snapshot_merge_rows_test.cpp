// Row access for the merge: typed reads, read shapes, views and selection.
#include "qm_transport/snapshot_merge_rows.h"

#include <gtest/gtest.h>
#include <qm_base/sqlite.h>
#include <qm_base/testing.h>

namespace qm_transport {
namespace {

using qm_base::sqlite::Connection;
using qm_base::sqlite::Statement;

Connection memory() {
  auto c = Connection::open_in_memory();
  if (!c) throw std::runtime_error(c.error().message());
  return std::move(*c);
}

Statement prepare(Connection& c, std::string_view sql) {
  auto s = c.prepare(sql);
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(*s);
}

// Which read accepts which storage class.
TEST(SnapshotMergeRowsTest, ColumnsAreReadOnlyFromTheirOwnClass) {
  auto c = memory();
  auto s = prepare(c, "SELECT 7, 'text', x'0102', 1.5, NULL, CAST(x'ff' AS TEXT)");
  ASSERT_OK_AND_ASSIGN(auto step, s.step());
  ASSERT_EQ(step, Statement::Step::row);
  EXPECT_EQ(*column_i64(s, 0), 7);
  EXPECT_EQ(*column_bool(s, 0), true);
  EXPECT_EQ(*column_text(s, 1), "text");
  EXPECT_EQ(*column_bytes(s, 2), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(*column_opt_text(s, 4), std::nullopt);
  EXPECT_EQ(*column_opt_i64(s, 4), std::nullopt);
  const struct {
    int index;
    std::function<bool()> fails;
    RowReadErrorKind kind;
  } refusals[] = {
      {0, [&] { return !column_text(s, 0); }, RowReadErrorKind::Type},
      {1, [&] { return !column_i64(s, 1); }, RowReadErrorKind::Type},
      {1, [&] { return !column_bytes(s, 1); }, RowReadErrorKind::Type},
      {3, [&] { return !column_opt_i64(s, 3); }, RowReadErrorKind::Type},
      {4, [&] { return !column_text(s, 4); }, RowReadErrorKind::Type},
      {4, [&] { return !column_bool(s, 4); }, RowReadErrorKind::Type},
      {5, [&] { return !column_text(s, 5); }, RowReadErrorKind::Utf8},
      {9, [&] { return !column_opt_text(s, 9); }, RowReadErrorKind::InvalidColumn},
  };
  for (const auto& r : refusals) EXPECT_TRUE(r.fails()) << r.index;
  EXPECT_ERROR(column_i64(s, 1), RowReadErrorKind::Type,
               "invalid column type: column 1 ('text') holds Text");
  EXPECT_ERROR_KIND(column_text(s, 5), RowReadErrorKind::Utf8);
}

TEST(SnapshotMergeRowsTest, ReadShapesAndTheirFailures) {
  auto c = memory();
  ASSERT_OK(
      c.exec("CREATE TABLE t (id TEXT, n INTEGER); INSERT INTO t VALUES ('a', 1), ('b', "
             "NULL), ('c', 3)"));
  auto all = prepare(c, "SELECT id FROM t WHERE n IS NOT NULL OR id = ?1 ORDER BY id");
  const RowMapper<std::string> id = [](const Statement& s) { return column_text(s, 0); };
  ASSERT_OK_AND_ASSIGN(auto ids, query_all(all, {SqlParam::of("b")}, id));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_ERROR_KIND(query_all(all, {}, id), RowReadErrorKind::WrongParameterCount);
  EXPECT_ERROR_KIND(query_all(all, {SqlParam::of("b"), SqlParam::of(std::int64_t{1})}, id),
                    RowReadErrorKind::WrongParameterCount);
  // A row that does not map discards the rows read before it.
  auto nums = prepare(c, "SELECT n FROM t ORDER BY id");
  const RowMapper<std::int64_t> n = [](const Statement& s) { return column_i64(s, 0); };
  EXPECT_ERROR_KIND(query_all(nums, {}, n), RowReadErrorKind::Type);

  auto one = prepare(c, "SELECT id FROM t WHERE n = ?1");
  ASSERT_OK_AND_ASSIGN(auto found, query_one(one, {SqlParam::of(std::int64_t{3})}, id));
  EXPECT_EQ(found, "c");
  EXPECT_ERROR(query_one(one, {SqlParam::of(std::int64_t{9})}, id), RowReadErrorKind::NoRows,
               "query returned no rows");
  auto upd = prepare(c, "UPDATE t SET n = ?1 WHERE id = ?2");
  ASSERT_OK(execute(upd, {SqlParam::null(), SqlParam::of("a")}));
  EXPECT_EQ(query_one(one, {SqlParam::of(std::int64_t{1})}, id).has_value(), false);
}

TEST(SnapshotMergeRowsTest, NodeRowsAndLiveViews) {
  auto c = memory();
  ASSERT_OK(c.exec(
      "CREATE TABLE nodes (node_id TEXT, node_type TEXT, node_class TEXT, ring TEXT, status TEXT,"
      " created_at INTEGER, updated_at INTEGER, schema_version TEXT, source_kind TEXT,"
      " device_id TEXT);"
      "CREATE TABLE edges (edge_id TEXT, from_node_id TEXT, to_node_id TEXT);"
      "CREATE TABLE envelopes (envelope_id TEXT, node_id TEXT);"
      "INSERT INTO nodes VALUES ('n1','Claim','Artifact','R2','active',5,NULL,'0.1',NULL,'d'),"
      " ('k','KgSnapshot','Artifact','R2','active',6,7,'0.1','s',NULL);"
      "INSERT INTO edges VALUES ('e1','n1','n1'), ('e2','n1','k');"
      "INSERT INTO envelopes VALUES ('v1','n1'), ('v2','k');"));
  auto s = prepare(c, "SELECT 1, " + std::string(kNodeColumns) + " FROM " +
                          live_rows("main", "nodes") + " ORDER BY rowid");
  const RowMapper<NodeRow> node = [](const Statement& st) { return read_node_row(st, 1); };
  ASSERT_OK_AND_ASSIGN(auto rows, query_all(s, {}, node));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (NodeRow{"n1", "Claim", "Artifact", "R2", "active", 5, std::nullopt, "0.1",
                              std::nullopt, "d"}));
  for (const auto& [table, id, expected] :
       {std::tuple{"edges", "edge_id", "e1"}, std::tuple{"envelopes", "envelope_id", "v1"}}) {
    auto q =
        prepare(c, "SELECT group_concat(" + std::string(id) + ") FROM " + live_rows("main", table));
    const RowMapper<std::string> text = [](const Statement& st) { return column_text(st, 0); };
    ASSERT_OK_AND_ASSIGN(auto ids, query_one(q, {}, text));
    EXPECT_EQ(ids, expected) << table;
  }
  EXPECT_EQ(quote_literals({"a'b"}), "'a''b'");
  EXPECT_EQ(quote_literals({"KgSnapshot", "x"}), "'KgSnapshot', 'x'");
}

TEST(SnapshotMergeRowsTest, FamilySelectionRules) {
  auto m = [](std::string id, std::int64_t order, bool marked = false, std::string key = "k",
              std::uint32_t num = 0) {
    return FamilyMember{std::move(id), order, marked, std::move(key), num};
  };
  EXPECT_EQ(earliest_member({m("abc", 1), m("ab", 1)}), (EarliestMember{1, "ab"}));
  EXPECT_EQ(earliest_member({m("abd", 1), m("abc", 1)}), (EarliestMember{1, "abc"}));
  EXPECT_EQ(earliest_member({m("z", 0), m("a", 1)}), (EarliestMember{0, "z"}));
  EXPECT_EQ(earliest_member({}), std::nullopt);

  using Groups = std::vector<std::pair<std::string, std::vector<FamilyMember>>>;
  // Equal triples: the smaller import key wins, wherever it stands.
  EXPECT_EQ(winning_group(Groups{{"imp-b", {m("x", 1)}}, {"imp-a", {m("x", 1)}}}), 1u);
  // An unmarked member beats a fully marked group with an earlier member.
  EXPECT_EQ(winning_group(Groups{{"a", {m("x", 0, true)}}, {"b", {m("y", 5), m("z", 6, true)}}}),
            1u);
  EXPECT_EQ(winning_group(Groups{{"a", {m("x", 3)}}, {"b", {m("y", 2)}}}), 1u);
  EXPECT_EQ(winning_group(Groups{}), std::nullopt);

  const std::vector<FamilyMember> winners = {m("a", 5, false, "t", 1), m("b", 2, false, "t", 2),
                                             m("c", 3, false, "t", 1)};
  EXPECT_EQ(earliest_matching(winners, m("r", 0, false, "t", 1)), (EarliestMember{3, "c"}));
  EXPECT_EQ(earliest_matching(winners, m("r", 0, false, "u", 1)), std::nullopt);
}

}  // namespace
}  // namespace qm_transport
