// Row access for the merge: typed reads, read shapes, views and selection.
#include "qm_transport/snapshot_merge_rows.h"

#include <gtest/gtest.h>
#include <qm_base/sqlite.h>
#include <qm_base/testing.h>

#include "snapshot_fixture.h"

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

// The merge's statements on real vault files: a local vault "l", a cloud copy
// "r" and a base "b" attached to an output that starts as the local copy.
class MergeStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string local = path("local.db");
    ids_ = testing::make_vault(local, 3);
    copy_to(local, path("base.db"));
    copy_to(local, path("cloud.db"));
    copy_to(local, path("out.db"));
    auto conn = Connection::open(path("out.db"));
    ASSERT_OK(conn);
    out_ = std::move(*conn);
    ASSERT_OK(out_.exec("PRAGMA foreign_keys=OFF"));
    for (const auto& [file, schema] :
         {std::pair{"local.db", "l"}, {"cloud.db", "r"}, {"base.db", "b"}}) {
      auto attach = out_.prepare(std::string("ATTACH DATABASE ?1 AS ") + schema);
      ASSERT_OK(attach);
      ASSERT_OK(attach->bind_text(1, path(file)));
      ASSERT_OK(attach->run());
    }
  }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  static void copy_to(const std::string& from, const std::string& to) {
    auto conn = testing::db(from);
    auto stmt = conn.prepare("VACUUM INTO ?1");
    if (!stmt || !stmt->bind_text(1, to) || !stmt->run()) throw std::runtime_error("copy");
  }

  void exec(const std::string& text) { ASSERT_OK(out_.exec(text)) << text; }

  // A node row written directly, as the merge's own inserts do.
  void put_node(const std::string& schema, const std::string& id, const std::string& type,
                const std::string& cls, const std::string& extra = "NULL") {
    exec("INSERT INTO " + schema +
         ".nodes (node_id, node_type, node_class, ring, status, payload_encrypted, "
         "payload_hash, created_at, schema_version, dedup_key) VALUES ('" +
         id + "', '" + type + "', '" + cls + "', 'R1', 'active', x'00', 'h', 1, '0.1', " + extra +
         ")");
  }

  template <class Row>
  std::vector<Row> all(std::string_view sql, RowResult<Row> (*map)(const Statement&),
                       std::vector<SqlParam> params = {}) {
    auto stmt = prepare(out_, sql);
    auto rows = query_all<Row>(stmt, params, map);
    EXPECT_OK(rows) << sql;
    return rows ? *rows : std::vector<Row>{};
  }

  std::int64_t count(std::string_view sql, std::vector<SqlParam> params = {}) {
    auto stmt = prepare(out_, sql);
    auto n = read_count(stmt, params);
    EXPECT_OK(n) << sql;
    return n ? *n : -99;
  }

  qm_base::testing::TempDir dir_{"merge-statements"};
  Connection out_ = memory();
  std::vector<std::string> ids_;
};

TEST_F(MergeStatementsTest, ChecksOfTheAttachedCopies) {
  EXPECT_EQ(quick_check_sql(MergeCopy::Local), "PRAGMA l.quick_check");
  for (MergeCopy copy : {MergeCopy::Local, MergeCopy::Cloud, MergeCopy::Base}) {
    EXPECT_EQ(all<std::string>(quick_check_sql(copy), read_text0), std::vector<std::string>{"ok"});
    const auto objects = all<SchemaObject>(schema_objects_sql(copy), read_schema_object);
    std::vector<std::string> names;
    for (const auto& o : objects) {
      EXPECT_EQ(o.type, "table");
      names.push_back(o.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"edges", "envelopes", "nodes", "vault_state"}));
    std::vector<std::string> first_columns;
    for (VaultTable t : kCheckedTables) {
      first_columns.push_back(all<std::string>(table_info_sql(copy, t), read_table_info_name)[0]);
    }
    EXPECT_EQ(first_columns,
              (std::vector<std::string>{"node_id", "edge_id", "envelope_id", "key"}));
    auto state = prepare(out_, vault_state_rows_sql(copy));
    ASSERT_OK_AND_ASSIGN(auto rows, read_vault_state_rows(state));
    EXPECT_EQ(rows.count("vmk_check"), 1u);
  }
}

TEST_F(MergeStatementsTest, ComparisonsBetweenCopies) {
  // r changes one payload and one dedup key; a derived node's change is not live.
  exec(
      "UPDATE r.nodes SET payload_encrypted = x'0102', payload_hash = 'changed' WHERE node_id = '" +
      ids_[0] + "'");
  exec("UPDATE r.nodes SET payload_hash = 'changed' WHERE node_type = 'KgSnapshot'");
  exec("UPDATE r.nodes SET dedup_key = 'dk1:x' WHERE node_id = '" + ids_[1] + "'");
  const auto changed =
      all<ChangedNode>(changed_nodes_sql(MergeCopy::Local, MergeCopy::Cloud), read_changed_node);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].node.node_id, ids_[0]);
  EXPECT_EQ(changed[0].y_payload, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_NE(changed[0].x_payload, changed[0].y_payload);

  // A key on one side only is listed; nodes without keys on both sides are not.
  EXPECT_EQ(all<DedupKeyPair>(dedup_key_changes_sql(MergeCopy::Local, MergeCopy::Cloud),
                              read_dedup_key_pair),
            (std::vector<DedupKeyPair>{{std::nullopt, "dk1:x"}}));

  for (VaultTable t : {VaultTable::Nodes, VaultTable::Edges, VaultTable::Envelopes}) {
    const auto rows = all<CreatedRow>(creation_order_sql(MergeCopy::Cloud, t), read_created_row);
    EXPECT_EQ(rows.size(), t == VaultTable::Edges ? 1u : 3u) << table_name(t);
  }
  EXPECT_EQ(
      all<CreatedRow>(creation_order_sql(MergeCopy::Local, VaultTable::Nodes), read_created_row)[0]
          .id,
      ids_[0]);

  put_node("l", "p1", "ProvenanceRecord", "Audit");
  put_node("l", "p2", "ProvenanceRecord", "Audit");
  put_node("l", "p3", "ProvenanceRecord", "Other");
  for (const auto& [id, from, to, type] : {std::tuple{"e1", "p1", "p2", "revokes"},
                                           {"e2", "p1", "p3", "revokes"},
                                           {"e3", "p2", "p1", "supports"}}) {
    exec(std::string("INSERT INTO l.edges (edge_id, from_node_id, to_node_id, edge_type, "
                     "created_at) VALUES ('") +
         id + "', '" + from + "', '" + to + "', '" + type + "', 2)");
  }
  EXPECT_EQ(all<EdgeEnds>(audit_revocations_sql(MergeCopy::Local), read_edge_ends),
            (std::vector<EdgeEnds>{{"p1", "p2"}}));
  EXPECT_TRUE(all<EdgeEnds>(audit_revocations_sql(MergeCopy::Cloud), read_edge_ends).empty());
}

TEST_F(MergeStatementsTest, StepsOnTheMergedOutput) {
  // Dangling ends: "gone" is met from both ends and counts once.
  exec(
      "INSERT INTO main.edges (edge_id, from_node_id, to_node_id, edge_type, created_at) VALUES "
      "('d1', 'gone', '" +
      ids_[0] + "', 'revokes', 3), ('d2', '" + ids_[1] +
      "', 'gone', 'x', 3), ('d3', 'gone', 'gone', 'x', 3)");
  auto ends = prepare(out_, kDanglingEdgeEndsSql);
  ASSERT_OK_AND_ASSIGN(auto dangling, read_dangling_edge_ends(ends));
  EXPECT_EQ(dangling, (std::set<std::string>{"gone"}));

  put_node("main", "audit", "ProvenanceRecord", "Audit");
  exec(
      "INSERT INTO main.edges (edge_id, from_node_id, to_node_id, edge_type, created_at) VALUES "
      "('d4', 'audit', 'gone', 'revokes', 4)");
  const auto audit = all<DanglingAuditEdge>(dangling_audit_edges_sql(), read_dangling_audit_edge);
  ASSERT_EQ(audit.size(), 4u);
  EXPECT_EQ(audit[3], (DanglingAuditEdge{"d4", "audit", "gone", "revokes", true}));
  EXPECT_FALSE(audit[0].from_audit_record);

  // Foreign keys: an edge's violation names its rowid; a table without rowids -1.
  exec(
      "CREATE TABLE main.wr (id TEXT PRIMARY KEY, n TEXT REFERENCES nodes(node_id)) WITHOUT "
      "ROWID; INSERT INTO main.wr VALUES ('w', 'missing')");
  const auto violations =
      all<ForeignKeyViolation>(kForeignKeyViolationsSql, read_foreign_key_violation);
  ASSERT_FALSE(violations.empty());
  bool edge_seen = false;
  bool rowless_seen = false;
  for (const auto& v : violations) {
    if (v.table == "wr") {
      EXPECT_EQ(v.rowid, -1);
      rowless_seen = true;
    } else if (v.table == "edges") {
      auto edge = prepare(out_, kEdgeOfRowidSql);
      ASSERT_OK_AND_ASSIGN(auto id,
                           query_one<std::string>(edge, {SqlParam::of(v.rowid)}, read_text0));
      EXPECT_TRUE(id.starts_with("d")) << id;
      edge_seen = true;
    }
  }
  EXPECT_TRUE(edge_seen && rowless_seen);

  // Status replay: an absent update time reads as absent and is written back as NULL.
  exec("UPDATE r.nodes SET status = 'redacted', updated_at = 42 WHERE node_id = '" + ids_[2] + "'");
  const auto replay = all<StatusReplayRow>(status_replay_sql(), read_status_replay_row);
  ASSERT_EQ(replay.size(), 3u);
  for (const auto& row : replay) {
    EXPECT_EQ(row.local_updated_at, std::nullopt);
    if (row.node_id == ids_[2]) {
      EXPECT_EQ(row.cloud_status, "redacted");
      EXPECT_EQ(row.cloud_updated_at, 42);
    }
  }
  auto update = prepare(out_, kStatusReplayUpdateSql);
  ASSERT_OK(replay_status(update, "redacted", 42, ids_[2]));
  ASSERT_OK(replay_status(update, "disputed", std::nullopt, ids_[1]));
  auto node = prepare(out_, node_by_id_sql());
  ASSERT_OK_AND_ASSIGN(auto n1, query_one<NodeRow>(node, {SqlParam::of(ids_[1])}, read_node_row0));
  EXPECT_EQ(n1.status, "disputed");
  EXPECT_EQ(n1.updated_at, std::nullopt);

  // Reconciliation: without a base, nodes whose status differs or that one side lacks.
  const auto unsettled = all<std::string>(kStatusReconciliationSql, read_text0);
  EXPECT_EQ(std::set<std::string>(unsettled.begin(), unsettled.end()),
            (std::set<std::string>{ids_[1], ids_[2], "audit"}));
  const auto with_base = all<std::string>(kStatusReconciliationWithBaseSql, read_text0);
  EXPECT_EQ(std::set<std::string>(with_base.begin(), with_base.end()),
            (std::set<std::string>{ids_[1], ids_[2], "audit"}));

  // Dedup keys: duplicates, holders, positions and the rewrite list.
  exec("UPDATE main.nodes SET dedup_key = 'dk2:a' WHERE node_id IN ('" + ids_[0] + "', '" +
       ids_[1] + "')");
  exec("UPDATE main.nodes SET dedup_key = 'DK1:b' WHERE node_id = '" + ids_[2] + "'");
  exec("UPDATE main.nodes SET dedup_key = 'dk1:c' WHERE node_id = 'audit'");
  const auto dups = all<DedupHolder>(kDuplicateDedupKeysSql, read_dedup_holder);
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0].dedup_key, "dk2:a");
  EXPECT_LT(dups[0].node_id, dups[1].node_id);
  const auto holders =
      all<RowidNode>(kDedupKeyHoldersSql, read_rowid_node, {SqlParam::of("dk2:a")});
  ASSERT_EQ(holders.size(), 2u);
  auto position = prepare(out_, kNodePositionSql);
  ASSERT_OK_AND_ASSIGN(auto rowid, query_one<std::int64_t>(
                                       position, {SqlParam::of(holders[0].node_id)}, read_i64_0));
  EXPECT_EQ(rowid, holders[0].rowid);
  const auto rewrite = all<NodeDedupKey>(dedup_key_rewrite_sql(), read_node_dedup_key);
  std::set<std::string> keys;
  for (const auto& r : rewrite) keys.insert(r.dedup_key);
  EXPECT_EQ(keys, (std::set<std::string>{"dk2:a", "DK1:b"}));
  auto rekey = prepare(out_, kDedupKeyRewriteUpdateSql);
  ASSERT_OK(execute(rekey, {SqlParam::of("dk1:b"), SqlParam::of(ids_[2])}));
  EXPECT_EQ(all<NodeDedupKey>(dedup_key_rewrite_sql(), read_node_dedup_key).size(), 2u);
}

TEST_F(MergeStatementsTest, LookupsBindTheirValues) {
  put_node("main", "p1", "ProvenanceRecord", "Audit");
  exec(
      "INSERT INTO main.edges (edge_id, from_node_id, to_node_id, edge_type, created_at) VALUES "
      "('r1', 'p1', '" +
      ids_[0] + "', 'revokes', 5), ('r2', 'p1', '" + ids_[1] + "', 'revokes', 6)");
  auto target = prepare(out_, first_revocation_target_sql());
  ASSERT_OK_AND_ASSIGN(auto first,
                       query_one<std::string>(target, {SqlParam::of("p1")}, read_text0));
  EXPECT_EQ(first, ids_[0]);
  const auto revokers = all<Revoker>(revokers_sql(), read_revoker, {SqlParam::of(ids_[1])});
  ASSERT_EQ(revokers.size(), 1u);
  EXPECT_EQ(revokers[0].from_node_id, "p1");

  auto payload = prepare(out_, kSealedPayloadSql);
  ASSERT_OK_AND_ASSIGN(auto sealed, query_one<std::vector<std::uint8_t>>(
                                        payload, {SqlParam::of("p1")}, read_bytes0));
  EXPECT_EQ(sealed, (std::vector<std::uint8_t>{0}));
  // A payload stored as text is a type error, not an empty payload.
  exec("UPDATE main.nodes SET payload_encrypted = 'text' WHERE node_id = 'p1'");
  EXPECT_ERROR_KIND(
      query_one<std::vector<std::uint8_t>>(payload, {SqlParam::of("p1")}, read_bytes0),
      RowReadErrorKind::Type);

  auto status = prepare(out_, status_in_copy_sql(MergeCopy::Cloud));
  ASSERT_OK_AND_ASSIGN(auto st,
                       query_one<std::string>(status, {SqlParam::of(ids_[0])}, read_text0));
  EXPECT_EQ(st, "active");
  const auto claims = all<NodeRow>(nodes_of_type_sql(), read_node_row0, {SqlParam::of("Claim")});
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[0].node_id, ids_[0]);

  // An id shaped like SQL stays a value: no row, nothing changed.
  const std::string hostile = "x' OR '1'='1";
  auto node = prepare(out_, node_by_id_sql());
  EXPECT_ERROR_KIND(query_one<NodeRow>(node, {SqlParam::of(hostile)}, read_node_row0),
                    RowReadErrorKind::NoRows);
  EXPECT_TRUE(all<NodeRow>(nodes_of_type_sql(), read_node_row0, {SqlParam::of(hostile)}).empty());
  // Each statement with parameters refuses a wrong count before stepping.
  for (const std::string& sql :
       {node_by_id_sql(), std::string(kSealedPayloadSql), status_in_copy_sql(MergeCopy::Local),
        std::string(kNodePositionSql), first_revocation_target_sql(), revokers_sql(),
        nodes_of_type_sql(), std::string(kDedupKeyHoldersSql), std::string(kEdgeOfRowidSql)}) {
    auto stmt = prepare(out_, sql);
    EXPECT_ERROR_KIND(read_count(stmt, {}), RowReadErrorKind::WrongParameterCount) << sql;
  }
  auto update = prepare(out_, kStatusReplayUpdateSql);
  EXPECT_ERROR_KIND(execute(update, {SqlParam::of("active"), SqlParam::of(ids_[0])}),
                    RowReadErrorKind::WrongParameterCount);
}

TEST_F(MergeStatementsTest, CountsAndProviderReads) {
  EXPECT_EQ(count(kCountNodesSql), 4);
  EXPECT_EQ(count(kCountEdgesSql), 1);
  EXPECT_EQ(count(kNodesWithoutOneEnvelopeSql), 0);
  EXPECT_EQ(count(kEnvelopesWithoutNodeSql), 0);
  EXPECT_EQ(count(unknown_status_count_sql(MergeCopy::Output)), 0);
  exec("UPDATE main.nodes SET status = 'it''s' WHERE node_id = '" + ids_[0] + "'");
  EXPECT_EQ(count(unknown_status_count_sql(MergeCopy::Output)), 1);
  put_node("main", "lonely", "Claim", "Artifact");
  EXPECT_EQ(count(kNodesWithoutOneEnvelopeSql), 1);
  EXPECT_EQ(count(orphan_count_sql(MergeCopy::Output, VaultTable::Nodes, "node_id",
                                   MergeCopy::Local, VaultTable::Nodes)),
            1);
  EXPECT_EQ(count(orphan_count_sql(MergeCopy::Output, VaultTable::Envelopes, "node_id",
                                   MergeCopy::Output, VaultTable::Nodes)),
            0);
  EXPECT_EQ(count(missing_in_copy_count_sql(VaultTable::Nodes, MergeCopy::Cloud)), 1);
  EXPECT_EQ(count(missing_in_copy_count_sql(VaultTable::Edges, MergeCopy::Cloud)), 0);

  EXPECT_EQ(count(kVmkCheckCountSql), 1);
  EXPECT_EQ(non_bootstrap_count_sql(2), "SELECT COUNT(*) FROM nodes WHERE node_type NOT IN (?, ?)");
  // Only the derived node is of neither type.
  EXPECT_EQ(count(non_bootstrap_count_sql(2), {SqlParam::of("Claim"), SqlParam::of("Person")}), 1);
  EXPECT_EQ(count(kCountStagedEdgesSql), 1);
  exec("INSERT INTO main.vault_state (key, value) VALUES ('cloud_sync_vault_id', 'v-1')");
  auto value = prepare(out_, kVaultStateValueSql);
  ASSERT_OK_AND_ASSIGN(
      auto id, query_one<std::string>(value, {SqlParam::of("cloud_sync_vault_id")}, read_text0));
  EXPECT_EQ(id, "v-1");
  EXPECT_ERROR_KIND(
      query_one<std::string>(value, {SqlParam::of("cloud_sync_high_water")}, read_text0),
      RowReadErrorKind::NoRows);
  EXPECT_EQ(all<std::string>(kQuickCheckSql, read_text0), std::vector<std::string>{"ok"});

  // The journal statements on a vault connection of their own.
  auto vault = testing::db(path("local.db"));
  auto mode = prepare(vault, kJournalModeWalSql);
  ASSERT_OK_AND_ASSIGN(auto m, query_one<std::string>(mode, {}, read_text0));
  EXPECT_EQ(m, "wal");
  auto checkpoint = prepare(vault, kWalCheckpointTruncateSql);
  ASSERT_OK(step_and_drop(checkpoint));
}

}  // namespace
}  // namespace qm_transport
