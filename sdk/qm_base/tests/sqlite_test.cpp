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

#include "qm_base/testing.h"

namespace {

namespace sql = qm_base::sqlite;
namespace fs = std::filesystem;
using Step = sql::Statement::Step;
using Kind = sql::SqliteErrorKind;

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

// The step a statement takes; a failed step is reported and reads as done.
Step step(sql::Statement& st) {
  auto stepped = st.step();
  EXPECT_OK(stepped);
  return stepped.value_or(Step::done);
}

std::int64_t count_rows(sql::Connection& db, const char* table) {
  auto st = db.prepare(std::string("SELECT count(*) FROM ") + table);
  EXPECT_OK(st);
  if (!st || step(*st) != Step::row) return -1;
  return st->column_int64(0);
}

TEST_F(SqliteFileTest, RefusesUriFilenamesAndNulBytes) {
  const std::vector<std::string> names = {
      "file:x.db", "FILE:x.db", "file:" + path("y.db") + "?mode=memory", std::string("a\0b.db", 6)};
  for (const auto& name : names) {
    auto db = sql::Connection::open(name);
    ASSERT_ERROR_KIND(db, Kind::CantOpen) << name;
    EXPECT_EQ(db.error().code, sql::codes::kCantOpen);
    EXPECT_ERROR_KIND(sql::Connection::open_untrusted(name), Kind::CantOpen) << name;
  }
  EXPECT_ERROR(sql::Connection::open("file:x.db"), Kind::CantOpen,
               "URI filenames are not accepted (code 14)");
  EXPECT_FALSE(fs::exists("x.db"));
}

TEST_F(SqliteFileTest, OpenFailuresAreErrors) {
  auto missing_dir = sql::Connection::open(path("no/such/dir.db"));
  ASSERT_ERROR_KIND(missing_dir, Kind::CantOpen);
  EXPECT_EQ(missing_dir.error().primary_code(), sql::codes::kCantOpen);
  EXPECT_NE(missing_dir.error().message().find("(code 14)"), std::string::npos);

  sql::OpenOptions no_create;
  no_create.create = false;
  EXPECT_ERROR_KIND(sql::Connection::open(path("absent.db"), no_create), Kind::CantOpen);
  EXPECT_FALSE(fs::exists(path("absent.db")));
}

TEST_F(SqliteFileTest, BusyTimeoutIsSetAndWaitedFor) {
  ASSERT_OK_AND_ASSIGN(sql::Connection writer, sql::Connection::open(path("busy.db")));
  EXPECT_EQ(writer.busy_timeout(), std::chrono::milliseconds(5000));
  ASSERT_OK_AND_ASSIGN(sql::Statement pragma, writer.prepare("PRAGMA busy_timeout"));
  ASSERT_EQ(step(pragma), Step::row);
  EXPECT_EQ(pragma.column_int64(0), 5000);
  ASSERT_OK(writer.exec("CREATE TABLE t(x)"));

  sql::OpenOptions quick;
  quick.busy_timeout = std::chrono::milliseconds(60);
  ASSERT_OK_AND_ASSIGN(sql::Connection other, sql::Connection::open(path("busy.db"), quick));
  ASSERT_OK_AND_ASSIGN(sql::Transaction held,
                       sql::Transaction::begin(writer, sql::TransactionKind::immediate));

  const auto start = std::chrono::steady_clock::now();
  auto blocked = sql::Transaction::begin(other, sql::TransactionKind::immediate);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_ERROR_KIND(blocked, Kind::Busy);
  EXPECT_EQ(blocked.error().primary_code(), sql::codes::kBusy);
  EXPECT_GE(waited, std::chrono::milliseconds(50));
}

TEST(Sqlite, BindsAndReadsEveryType) {
  auto db = memory_db();
  ASSERT_OK(db.exec("CREATE TABLE v(i, r, t, b, n); "));
  ASSERT_OK_AND_ASSIGN(sql::Statement insert,
                       db.prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5)"));
  const std::vector<std::uint8_t> blob{0, 1, 255};
  const std::string text_with_nul("a\0b", 3);
  ASSERT_OK(insert.bind(1, std::numeric_limits<std::int64_t>::min()));
  ASSERT_OK(insert.bind(2, 2.5));
  ASSERT_OK(insert.bind(3, text_with_nul));
  ASSERT_OK(insert.bind(4, blob));
  ASSERT_OK(insert.bind(5, std::optional<int>()));
  ASSERT_OK(insert.run());
  EXPECT_EQ(db.changes(), 1);
  EXPECT_EQ(db.last_insert_rowid(), 1);

  ASSERT_OK_AND_ASSIGN(sql::Statement select, db.prepare("SELECT i, r, t, b, n FROM v"));
  ASSERT_EQ(step(select), Step::row);
  EXPECT_EQ(select.column_count(), 5);
  EXPECT_EQ(select.column_name(2), "t");
  EXPECT_EQ(select.column_type(0), sql::ColumnType::integer);
  EXPECT_EQ(select.column_type(1), sql::ColumnType::real);
  EXPECT_EQ(select.column_type(2), sql::ColumnType::text);
  EXPECT_EQ(select.column_type(3), sql::ColumnType::blob);
  EXPECT_TRUE(select.column_is_null(4));
  EXPECT_EQ(select.column<std::int64_t>(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(select.column<double>(1), 2.5);
  EXPECT_EQ(select.column<std::string>(2), text_with_nul);
  EXPECT_EQ(select.column<std::vector<std::uint8_t>>(3), blob);
  EXPECT_EQ(select.column<std::optional<std::string>>(4), std::nullopt);
  EXPECT_EQ(select.column<std::optional<std::int64_t>>(0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(step(select), Step::done);
}

TEST(Sqlite, EmptyTextAndBlobAreNotNull) {
  auto db = memory_db();
  ASSERT_OK_AND_ASSIGN(sql::Statement st, db.prepare("SELECT typeof(?1), typeof(?2), length(?2)"));
  ASSERT_OK(st.bind_text(1, std::string_view()));
  ASSERT_OK(st.bind_blob(2, std::span<const std::uint8_t>()));
  ASSERT_EQ(step(st), Step::row);
  EXPECT_EQ(st.column_text(0), "text");
  EXPECT_EQ(st.column_text(1), "blob");
  EXPECT_EQ(st.column_int64(2), 0);
}

TEST(Sqlite, NamedParametersAndBindErrors) {
  auto db = memory_db();
  ASSERT_OK_AND_ASSIGN(sql::Statement st, db.prepare("SELECT :a + :b"));
  ASSERT_OK(st.bind(":a", 2));
  ASSERT_OK(st.bind(":b", std::int64_t{40}));
  ASSERT_EQ(step(st), Step::row);
  EXPECT_EQ(st.column_int64(0), 42);

  EXPECT_ERROR(st.bind(":missing", 1), Kind::Range, "no SQL parameter named :missing (code 25)");
  st.reset();
  auto out_of_range = st.bind_int64(3, 1);
  ASSERT_ERROR_KIND(out_of_range, Kind::Range);
  EXPECT_EQ(out_of_range.error().code, sql::codes::kRange);
}

TEST(Sqlite, PrepareTakesExactlyOneStatement) {
  auto db = memory_db();
  const std::vector<std::string> refused = {"", "   -- only a comment", "SELECT 1; SELECT 2",
                                            std::string("SELECT 1\0; DROP TABLE x", 23), "SELEC 1"};
  for (const auto& text : refused) EXPECT_IS_ERROR(db.prepare(text)) << text;
  EXPECT_ERROR(db.prepare("SELECT 1; SELECT 2"), Kind::Misuse,
               "SQL text holds more than one statement (code 21)");
  EXPECT_OK(db.prepare("SELECT 1;  -- trailing comment\n"));
  auto bad = db.prepare("SELECT * FROM nowhere");
  ASSERT_ERROR_KIND(bad, Kind::Generic);
  EXPECT_EQ(bad.error().code, sql::codes::kError);
  EXPECT_EQ(bad.error().detail, "no such table: nowhere");
  EXPECT_EQ(bad.error().message(), "no such table: nowhere (code 1)");
}

TEST(Sqlite, ExecRunsBatchesAndReportsTheFailingStatement) {
  auto db = memory_db();
  ASSERT_OK(
      db.exec("PRAGMA foreign_keys=ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
              "CREATE TABLE c(p REFERENCES p(id));"));
  auto failed = db.exec("INSERT INTO c VALUES (7)");
  ASSERT_ERROR_KIND(failed, Kind::Constraint);
  EXPECT_EQ(failed.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);  // extended code
  EXPECT_EQ(failed.error().primary_code(), sql::codes::kConstraint);
}

TEST(Sqlite, ColumnReadsOutsideARowAreProgrammingErrors) {
  auto db = memory_db();
  ASSERT_OK_AND_ASSIGN(sql::Statement st, db.prepare("SELECT 1"));
  EXPECT_THROW((void)st.column_int64(0), qm_base::ProgrammingError);
  ASSERT_EQ(step(st), Step::row);
  EXPECT_THROW((void)st.column_int64(1), qm_base::ProgrammingError);
  EXPECT_THROW((void)st.column_text(-1), qm_base::ProgrammingError);
  ASSERT_EQ(step(st), Step::done);
  EXPECT_THROW((void)st.column_int64(0), qm_base::ProgrammingError);
}

TEST(Sqlite, ChangesAndAutocommit) {
  auto db = memory_db();
  ASSERT_OK(db.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);"));
  ASSERT_OK(db.exec("UPDATE t SET x = x + 1 WHERE x >= 2"));
  EXPECT_EQ(db.changes(), 2);
  EXPECT_EQ(db.total_changes(), 5);
  EXPECT_TRUE(db.autocommit());
  ASSERT_OK(db.exec("BEGIN"));
  EXPECT_FALSE(db.autocommit());
  ASSERT_OK(db.exec("COMMIT"));
  EXPECT_TRUE(db.autocommit());
}

TEST(Sqlite, CacheReusesStatementsAndClearsBindings) {
  auto db = memory_db();
  const std::string query = "SELECT ?1";
  {
    ASSERT_OK_AND_ASSIGN(sql::CachedStatement st, db.prepare_cached(query));
    ASSERT_OK(st->bind(1, 5));
    ASSERT_EQ(step(*st), Step::row);  // left mid-result: release must reset it
    EXPECT_EQ(db.cached_statement_count(), 0u);
  }
  EXPECT_EQ(db.cached_statement_count(), 1u);
  {
    ASSERT_OK_AND_ASSIGN(sql::CachedStatement again, db.prepare_cached(query));
    EXPECT_EQ(db.cached_statement_count(), 0u);  // taken from the cache
    ASSERT_EQ(step(*again), Step::row);
    EXPECT_TRUE(again->column_is_null(0));  // the earlier binding is gone
    // Same SQL while in use: a second statement.
    ASSERT_OK_AND_ASSIGN(sql::CachedStatement nested, db.prepare_cached(query));
    ASSERT_EQ(step(*nested), Step::row);
  }
  EXPECT_EQ(db.cached_statement_count(), 2u);

  db.set_statement_cache_capacity(2);
  for (const char* text : {"SELECT 1", "SELECT 2", "SELECT 3"}) ASSERT_OK(db.prepare_cached(text));
  EXPECT_EQ(db.cached_statement_count(), 2u);
  db.flush_statement_cache();
  EXPECT_EQ(db.cached_statement_count(), 0u);
  db.set_statement_cache_capacity(0);
  ASSERT_OK(db.prepare_cached("SELECT 4"));
  EXPECT_EQ(db.cached_statement_count(), 0u);
}

TEST(Sqlite, OneCallStatementsBindInOrderAndReadTheFirstColumn) {
  auto db = memory_db();
  ASSERT_OK(db.exec("CREATE TABLE t(k TEXT, v INTEGER, note TEXT)"));
  const std::optional<std::string> none;
  ASSERT_OK_AND_ASSIGN(auto added,
                       sql::execute(db, "INSERT INTO t VALUES (?1, ?2, ?3), (?1, ?2, ?3)",
                                    std::string_view("a"), 7, none));
  EXPECT_EQ(added, 2);
  ASSERT_OK_AND_ASSIGN(auto changed, sql::execute(db, "UPDATE t SET v = ?2 WHERE k = ?1", "a", 9));
  EXPECT_EQ(changed, 2);
  ASSERT_OK_AND_ASSIGN(auto value,
                       sql::query_optional<std::int64_t>(db, "SELECT v FROM t WHERE k = ?", "a"));
  EXPECT_EQ(value, std::optional<std::int64_t>(9));
  ASSERT_OK_AND_ASSIGN(auto note, sql::query_optional<std::optional<std::string>>(
                                      db, "SELECT note FROM t WHERE k = ?", "a"));
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(*note, std::nullopt);  // a row whose column is NULL
  ASSERT_OK_AND_ASSIGN(auto missing,
                       sql::query_optional<std::int64_t>(db, "SELECT v FROM t WHERE k = ?", "b"));
  EXPECT_EQ(missing, std::nullopt);  // no row at all
  // More arguments than parameters: the binding error, and nothing runs.
  EXPECT_ERROR_KIND(sql::execute(db, "DELETE FROM t WHERE k = ?1", "a", 1), Kind::Range);
  EXPECT_ERROR_KIND(sql::execute(db, "DELETE FROM nowhere"), Kind::Generic);
  EXPECT_EQ(db.cached_statement_count(), 5u);  // each went back to the cache
  ASSERT_OK_AND_ASSIGN(auto rows, sql::query_optional<std::int64_t>(db, "SELECT COUNT(*) FROM t"));
  EXPECT_EQ(rows, std::optional<std::int64_t>(2));

  ASSERT_OK(db.exec("INSERT INTO t VALUES ('b', 1, 'x')"));
  const auto key_and_value = [](const sql::Statement& row) {
    return row.column_text(0) + "=" + std::to_string(row.column_int64(1));
  };
  ASSERT_OK_AND_ASSIGN(
      auto all, sql::query_all(db, "SELECT k, v FROM t WHERE v >= ? ORDER BY v", key_and_value, 1));
  EXPECT_EQ(all, (std::vector<std::string>{"b=1", "a=9", "a=9"}));
  ASSERT_OK_AND_ASSIGN(auto nothing,
                       sql::query_all(db, "SELECT k, v FROM t WHERE v > ?", key_and_value, 100));
  EXPECT_TRUE(nothing.empty());
  EXPECT_ERROR_KIND(sql::query_all(db, "SELECT k FROM nowhere", key_and_value), Kind::Generic);
}

TEST(Sqlite, HandlesMayOutliveTheirConnection) {
  sql::CachedStatement cached;
  sql::Statement plain;
  {
    auto db = memory_db();
    ASSERT_OK_AND_ASSIGN(cached, db.prepare_cached("SELECT 1"));
    ASSERT_OK_AND_ASSIGN(plain, db.prepare("SELECT 2"));
    auto moved = std::move(db);  // the cache follows the connection
    ASSERT_EQ(step(*cached), Step::row);
  }
  // The connection is gone; both statements are finalised safely.
}

TEST_F(SqliteFileTest, TransactionRollsBackWhenTheScopeUnwinds) {
  ASSERT_OK_AND_ASSIGN(sql::Connection db, sql::Connection::open(path("tx.db")));
  ASSERT_OK(db.exec("CREATE TABLE t(x)"));
  {
    ASSERT_OK_AND_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
    ASSERT_OK(db.exec("INSERT INTO t VALUES (1)"));
  }
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(count_rows(db, "t"), 0);

  try {
    auto tx = sql::Transaction::begin(db, sql::TransactionKind::immediate);
    ASSERT_OK(tx);
    ASSERT_OK(db.exec("INSERT INTO t VALUES (2)"));
    throw std::runtime_error("failure mid-transaction");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count_rows(db, "t"), 0);

  {
    ASSERT_OK_AND_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
    ASSERT_OK(db.exec("INSERT INTO t VALUES (3)"));
    ASSERT_OK(tx.commit());
    EXPECT_ERROR(tx.commit(), Kind::Misuse,
                 "transaction already finished (code 21)");  // already finished
  }
  EXPECT_EQ(count_rows(db, "t"), 1);

  {
    // The transaction already ended behind the guard's back: the guard must
    // not roll back anything else or fail.
    ASSERT_OK_AND_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
    ASSERT_OK(db.exec("INSERT INTO t VALUES (4); ROLLBACK;"));
    ASSERT_OK(db.exec("INSERT INTO t VALUES (5)"));  // autocommit
  }
  EXPECT_EQ(count_rows(db, "t"), 2);

  ASSERT_OK_AND_ASSIGN(sql::Transaction outer, sql::Transaction::begin(db));
  EXPECT_ERROR_KIND(sql::Transaction::begin(db), Kind::Generic);  // no nesting
  ASSERT_OK(outer.rollback());
  EXPECT_TRUE(db.autocommit());
}

TEST_F(SqliteFileTest, UntrustedDatabasesAreDefensiveWithoutTrustedSchema) {
  {
    ASSERT_OK_AND_ASSIGN(sql::Connection setup, sql::Connection::open(path("outside.db")));
    ASSERT_OK(setup.exec("CREATE TABLE t(x)"));
  }
  ASSERT_OK_AND_ASSIGN(sql::Connection db, sql::Connection::open_untrusted(path("outside.db")));
  ASSERT_OK_AND_ASSIGN(sql::Statement trusted, db.prepare("PRAGMA trusted_schema"));
  ASSERT_EQ(step(trusted), Step::row);
  EXPECT_EQ(trusted.column_int64(0), 0);
  int defensive = -1;
  ASSERT_EQ(sqlite3_db_config(db.native_handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive),
            SQLITE_OK);
  EXPECT_EQ(defensive, 1);
  // Defensive mode keeps the schema table out of reach of ordinary SQL.
  ASSERT_OK(db.exec("PRAGMA writable_schema=ON"));
  EXPECT_IS_ERROR(db.exec("UPDATE sqlite_schema SET sql = 'x'"));
}

TEST(Sqlite, EmptyConnectionReportsMisuse) {
  sql::Connection db;
  EXPECT_FALSE(db.is_open());
  EXPECT_ERROR(db.exec("SELECT 1"), Kind::Misuse, "connection is not open (code 21)");
  EXPECT_ERROR_KIND(db.prepare("SELECT 1"), Kind::Misuse);
  EXPECT_TRUE(db.autocommit());
}

TEST(Sqlite, ErrorKindsFollowThePrimaryCode) {
  const struct {
    int code;
    Kind kind;
    std::string_view snake;
  } cases[] = {
      {SQLITE_ERROR, Kind::Generic, "generic"},
      {SQLITE_BUSY_SNAPSHOT, Kind::Busy, "busy"},
      {SQLITE_CONSTRAINT_UNIQUE, Kind::Constraint, "constraint"},
      {SQLITE_NOTADB, Kind::NotADb, "not_a_db"},
      {SQLITE_IOERR_WRITE, Kind::Other, "other"},
  };
  for (const auto& c : cases) {
    const sql::SqliteError error(c.code, "m");
    EXPECT_EQ(error.kind, c.kind) << c.code;
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(qm_base::error_code(error.kind), c.snake);
    EXPECT_EQ(error.message(), "m (code " + std::to_string(c.code) + ")");
  }
}

}  // namespace
