// The SQLite binding against real databases (in memory and temporary files):
// open policy, typed binding and reading, the statement cache, the
// transaction guard, busy waiting and the settings for outside databases.
#include "qm_base/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <limits>

namespace {

namespace sql = qm_base::sqlite;
namespace fs = std::filesystem;
using Step = sql::Statement::Step;

class SqliteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm_sqlite_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

sql::Connection memory_db() {
  auto db = sql::Connection::open_in_memory();
  if (!db) throw std::runtime_error(db.error().message());
  return std::move(*db);
}

std::int64_t count_rows(sql::Connection& db, const char* table) {
  auto st = db.prepare(std::string("SELECT count(*) FROM ") + table);
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(st->step().value(), Step::row);
  return st->column_int64(0);
}

TEST_F(SqliteFileTest, RefusesUriFilenamesAndNulBytes) {
  const std::vector<std::string> names = {
      "file:x.db", "FILE:x.db", "file:" + path("y.db") + "?mode=memory", std::string("a\0b.db", 6)};
  for (const auto& name : names) {
    auto db = sql::Connection::open(name);
    ASSERT_FALSE(db.has_value()) << name;
    EXPECT_EQ(db.error().code, sql::codes::kCantOpen);
    EXPECT_FALSE(sql::Connection::open_untrusted(name).has_value());
  }
  EXPECT_FALSE(fs::exists("x.db"));
}

TEST_F(SqliteFileTest, OpenFailuresAreErrors) {
  auto missing_dir = sql::Connection::open(path("no/such/dir.db"));
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_EQ(missing_dir.error().primary_code(), sql::codes::kCantOpen);
  EXPECT_NE(missing_dir.error().message().find("(code 14)"), std::string::npos);

  sql::OpenOptions no_create;
  no_create.create = false;
  EXPECT_FALSE(sql::Connection::open(path("absent.db"), no_create).has_value());
  EXPECT_FALSE(fs::exists(path("absent.db")));
}

TEST_F(SqliteFileTest, BusyTimeoutIsSetAndWaitedFor) {
  auto writer = sql::Connection::open(path("busy.db"));
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(writer->busy_timeout(), std::chrono::milliseconds(5000));
  auto pragma = writer->prepare("PRAGMA busy_timeout");
  ASSERT_EQ(pragma->step().value(), Step::row);
  EXPECT_EQ(pragma->column_int64(0), 5000);
  ASSERT_TRUE(writer->exec("CREATE TABLE t(x)").has_value());

  sql::OpenOptions quick;
  quick.busy_timeout = std::chrono::milliseconds(60);
  auto other = sql::Connection::open(path("busy.db"), quick);
  ASSERT_TRUE(other.has_value());
  auto held = sql::Transaction::begin(*writer, sql::TransactionKind::immediate);
  ASSERT_TRUE(held.has_value());

  const auto start = std::chrono::steady_clock::now();
  auto blocked = sql::Transaction::begin(*other, sql::TransactionKind::immediate);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().primary_code(), sql::codes::kBusy);
  EXPECT_GE(waited, std::chrono::milliseconds(50));
}

TEST(Sqlite, BindsAndReadsEveryType) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE v(i, r, t, b, n); ").has_value());
  auto insert = db.prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(insert.has_value());
  const std::vector<std::uint8_t> blob{0, 1, 255};
  const std::string text_with_nul("a\0b", 3);
  ASSERT_TRUE(insert->bind(1, std::numeric_limits<std::int64_t>::min()).has_value());
  ASSERT_TRUE(insert->bind(2, 2.5).has_value());
  ASSERT_TRUE(insert->bind(3, text_with_nul).has_value());
  ASSERT_TRUE(insert->bind(4, blob).has_value());
  ASSERT_TRUE(insert->bind(5, std::optional<int>()).has_value());
  ASSERT_TRUE(insert->run().has_value());
  EXPECT_EQ(db.changes(), 1);
  EXPECT_EQ(db.last_insert_rowid(), 1);

  auto select = db.prepare("SELECT i, r, t, b, n FROM v");
  ASSERT_EQ(select->step().value(), Step::row);
  EXPECT_EQ(select->column_count(), 5);
  EXPECT_EQ(select->column_name(2), "t");
  EXPECT_EQ(select->column_type(0), sql::ColumnType::integer);
  EXPECT_EQ(select->column_type(1), sql::ColumnType::real);
  EXPECT_EQ(select->column_type(2), sql::ColumnType::text);
  EXPECT_EQ(select->column_type(3), sql::ColumnType::blob);
  EXPECT_TRUE(select->column_is_null(4));
  EXPECT_EQ(select->column<std::int64_t>(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(select->column<double>(1), 2.5);
  EXPECT_EQ(select->column<std::string>(2), text_with_nul);
  EXPECT_EQ(select->column<std::vector<std::uint8_t>>(3), blob);
  EXPECT_EQ(select->column<std::optional<std::string>>(4), std::nullopt);
  EXPECT_EQ(select->column<std::optional<std::int64_t>>(0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(select->step().value(), Step::done);
}

TEST(Sqlite, EmptyTextAndBlobAreNotNull) {
  auto db = memory_db();
  auto st = db.prepare("SELECT typeof(?1), typeof(?2), length(?2)");
  ASSERT_TRUE(st->bind_text(1, std::string_view()).has_value());
  ASSERT_TRUE(st->bind_blob(2, std::span<const std::uint8_t>()).has_value());
  ASSERT_EQ(st->step().value(), Step::row);
  EXPECT_EQ(st->column_text(0), "text");
  EXPECT_EQ(st->column_text(1), "blob");
  EXPECT_EQ(st->column_int64(2), 0);
}

TEST(Sqlite, NamedParametersAndBindErrors) {
  auto db = memory_db();
  auto st = db.prepare("SELECT :a + :b");
  ASSERT_TRUE(st->bind(":a", 2).has_value());
  ASSERT_TRUE(st->bind(":b", std::int64_t{40}).has_value());
  ASSERT_EQ(st->step().value(), Step::row);
  EXPECT_EQ(st->column_int64(0), 42);

  auto unknown = st->bind(":missing", 1);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code, sql::codes::kRange);
  st->reset();
  auto out_of_range = st->bind_int64(3, 1);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().code, sql::codes::kRange);
}

TEST(Sqlite, PrepareTakesExactlyOneStatement) {
  auto db = memory_db();
  const std::vector<std::string> refused = {"", "   -- only a comment", "SELECT 1; SELECT 2",
                                            std::string("SELECT 1\0; DROP TABLE x", 23), "SELEC 1"};
  for (const auto& text : refused) EXPECT_FALSE(db.prepare(text).has_value()) << text;
  EXPECT_TRUE(db.prepare("SELECT 1;  -- trailing comment\n").has_value());
  auto bad = db.prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, sql::codes::kError);
  EXPECT_NE(bad.error().message().find("no such table"), std::string::npos);
}

TEST(Sqlite, ExecRunsBatchesAndReportsTheFailingStatement) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("PRAGMA foreign_keys=ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
                      "CREATE TABLE c(p REFERENCES p(id));")
                  .has_value());
  auto failed = db.exec("INSERT INTO c VALUES (7)");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);  // extended code
  EXPECT_EQ(failed.error().primary_code(), sql::codes::kConstraint);
}

TEST(Sqlite, ColumnReadsOutsideARowAreProgrammingErrors) {
  auto db = memory_db();
  auto st = db.prepare("SELECT 1");
  EXPECT_THROW((void)st->column_int64(0), qm_base::ProgrammingError);
  ASSERT_EQ(st->step().value(), Step::row);
  EXPECT_THROW((void)st->column_int64(1), qm_base::ProgrammingError);
  EXPECT_THROW((void)st->column_text(-1), qm_base::ProgrammingError);
  ASSERT_EQ(st->step().value(), Step::done);
  EXPECT_THROW((void)st->column_int64(0), qm_base::ProgrammingError);
}

TEST(Sqlite, ChangesAndAutocommit) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);").has_value());
  ASSERT_TRUE(db.exec("UPDATE t SET x = x + 1 WHERE x >= 2").has_value());
  EXPECT_EQ(db.changes(), 2);
  EXPECT_EQ(db.total_changes(), 5);
  EXPECT_TRUE(db.autocommit());
  ASSERT_TRUE(db.exec("BEGIN").has_value());
  EXPECT_FALSE(db.autocommit());
  ASSERT_TRUE(db.exec("COMMIT").has_value());
  EXPECT_TRUE(db.autocommit());
}

TEST(Sqlite, CacheReusesStatementsAndClearsBindings) {
  auto db = memory_db();
  const std::string query = "SELECT ?1";
  {
    auto st = db.prepare_cached(query);
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE((*st)->bind(1, 5).has_value());
    ASSERT_EQ((*st)->step().value(), Step::row);  // left mid-result: release must reset it
    EXPECT_EQ(db.cached_statement_count(), 0u);
  }
  EXPECT_EQ(db.cached_statement_count(), 1u);
  {
    auto again = db.prepare_cached(query);
    EXPECT_EQ(db.cached_statement_count(), 0u);  // taken from the cache
    ASSERT_EQ((*again)->step().value(), Step::row);
    EXPECT_TRUE((*again)->column_is_null(0));  // the earlier binding is gone
    auto nested = db.prepare_cached(query);    // same SQL while in use: a second statement
    ASSERT_TRUE(nested.has_value());
    ASSERT_EQ((*nested)->step().value(), Step::row);
  }
  EXPECT_EQ(db.cached_statement_count(), 2u);

  db.set_statement_cache_capacity(2);
  for (const char* text : {"SELECT 1", "SELECT 2", "SELECT 3"})
    ASSERT_TRUE(db.prepare_cached(text).has_value());
  EXPECT_EQ(db.cached_statement_count(), 2u);
  db.flush_statement_cache();
  EXPECT_EQ(db.cached_statement_count(), 0u);
  db.set_statement_cache_capacity(0);
  ASSERT_TRUE(db.prepare_cached("SELECT 4").has_value());
  EXPECT_EQ(db.cached_statement_count(), 0u);
}

TEST(Sqlite, HandlesMayOutliveTheirConnection) {
  sql::CachedStatement cached;
  sql::Statement plain;
  {
    auto db = memory_db();
    cached = std::move(*db.prepare_cached("SELECT 1"));
    plain = std::move(*db.prepare("SELECT 2"));
    auto moved = std::move(db);  // the cache follows the connection
    ASSERT_EQ(cached->step().value(), Step::row);
  }
  // The connection is gone; both statements are finalised safely.
}

TEST_F(SqliteFileTest, TransactionRollsBackWhenTheScopeUnwinds) {
  auto db = sql::Connection::open(path("tx.db"));
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE TABLE t(x)").has_value());
  {
    auto tx = sql::Transaction::begin(*db);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1)").has_value());
  }
  EXPECT_TRUE(db->autocommit());
  EXPECT_EQ(count_rows(*db, "t"), 0);

  try {
    auto tx = sql::Transaction::begin(*db, sql::TransactionKind::immediate);
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (2)").has_value());
    throw std::runtime_error("failure mid-transaction");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count_rows(*db, "t"), 0);

  {
    auto tx = sql::Transaction::begin(*db);
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (3)").has_value());
    ASSERT_TRUE(tx->commit().has_value());
    EXPECT_FALSE(tx->commit().has_value());  // already finished
  }
  EXPECT_EQ(count_rows(*db, "t"), 1);

  {
    // The transaction already ended behind the guard's back: the guard must
    // not roll back anything else or fail.
    auto tx = sql::Transaction::begin(*db);
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (4); ROLLBACK;").has_value());
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (5)").has_value());  // autocommit
  }
  EXPECT_EQ(count_rows(*db, "t"), 2);

  auto outer = sql::Transaction::begin(*db);
  EXPECT_FALSE(sql::Transaction::begin(*db).has_value());  // no nesting
  ASSERT_TRUE(outer->rollback().has_value());
  EXPECT_TRUE(db->autocommit());
}

TEST_F(SqliteFileTest, UntrustedDatabasesAreDefensiveWithoutTrustedSchema) {
  {
    auto setup = sql::Connection::open(path("outside.db"));
    ASSERT_TRUE(setup->exec("CREATE TABLE t(x)").has_value());
  }
  auto db = sql::Connection::open_untrusted(path("outside.db"));
  ASSERT_TRUE(db.has_value());
  auto trusted = db->prepare("PRAGMA trusted_schema");
  ASSERT_EQ(trusted->step().value(), Step::row);
  EXPECT_EQ(trusted->column_int64(0), 0);
  int defensive = -1;
  ASSERT_EQ(sqlite3_db_config(db->native_handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive),
            SQLITE_OK);
  EXPECT_EQ(defensive, 1);
  // Defensive mode keeps the schema table out of reach of ordinary SQL.
  ASSERT_TRUE(db->exec("PRAGMA writable_schema=ON").has_value());
  EXPECT_FALSE(db->exec("UPDATE sqlite_schema SET sql = 'x'").has_value());
}

TEST(Sqlite, EmptyConnectionReportsMisuse) {
  sql::Connection db;
  EXPECT_FALSE(db.is_open());
  EXPECT_EQ(db.exec("SELECT 1").error().code, sql::codes::kMisuse);
  EXPECT_FALSE(db.prepare("SELECT 1").has_value());
  EXPECT_TRUE(db.autocommit());
}

}  // namespace
