// The ledger over an SQLite file: reopening, tampering in the file, and a
// write that fails half-way through an append.
#include "qm_audit_ledger/sqlite_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qm_audit_ledger/ledger.h"
#include "qm_base/testing.h"

namespace qm_audit_ledger {
namespace {

using K = AuditLedgerErrorKind;
using Ledger = AuditLedger<SqliteAuditStorage>;
namespace sql = qm_base::sqlite;

class SqliteLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "qm_ledger_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = (std::filesystem::path(dir_) / "ledger.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A second connection to the same file, as another process would have.
  sql::SqlResult<sql::Connection> outside() { return sql::Connection::open(path_); }

  // A ledger file holding `n` entries.
  void write_chain(std::size_t n) {
    ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
    ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(std::move(storage), clock_));
    for (std::size_t i = 0; i < n; ++i) {
      clock_.advance_millis(1);
      ASSERT_OK(ledger.append_audit_event(ResourceBatchFetched{"Observation", i, "b"}));
    }
  }

  std::string dir_;
  std::string path_;
  qm_base::FixedClock clock_{qm_base::UnixTime{1'714'557'600, 0}};
};

TEST_F(SqliteLedgerTest, ReopeningTheFileContinuesTheChain) {
  write_chain(3);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);

  ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
  ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(std::move(storage), clock_));
  EXPECT_EQ(ledger.next_sequence(), 3U);
  ASSERT_OK_AND_ASSIGN(const AuditEntry next,
                       ledger.append_audit_event(SyncRunCompleted{"ok \"done\"", "c"}));
  EXPECT_EQ(next.sequence, 3U);
  ASSERT_OK(ledger.verify());
  ASSERT_OK_AND_ASSIGN(const auto all, ledger.storage().read_all());
  ASSERT_EQ(all.size(), 4U);
  EXPECT_EQ(all[3], next);
  EXPECT_EQ(next.prev_hash, all[2].entry_hash);
  ASSERT_OK_AND_ASSIGN(const auto from2, ledger.storage().read_from(2));
  EXPECT_EQ(from2.size(), 2U);
  ASSERT_OK_AND_ASSIGN(const auto beyond, ledger.storage().read_from(4));
  EXPECT_TRUE(beyond.empty());
}

TEST_F(SqliteLedgerTest, CheckpointIsKeptAndTakenAtOpening) {
  {
    ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
    ASSERT_OK_AND_ASSIGN(const auto none, storage.load_checkpoint());
    EXPECT_EQ(none, std::nullopt);
    ASSERT_OK(storage.save_checkpoint(Checkpoint{7, "aa"}));
    ASSERT_OK(storage.save_checkpoint(Checkpoint{18446744073709551614ULL, "bb"}));
  }
  ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
  ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(std::move(storage), clock_));
  ASSERT_OK_AND_ASSIGN(const AuditEntry last, ledger.append_audit_event(ExternalRevoked{"i"}));
  EXPECT_EQ(last.sequence, 18446744073709551615ULL);
  EXPECT_EQ(last.prev_hash, "bb");
  ASSERT_OK_AND_ASSIGN(const auto stored, ledger.storage().read_all());
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].sequence, 18446744073709551615ULL);
}

TEST_F(SqliteLedgerTest, TamperingInTheFileIsFoundAtItsSequence) {
  const struct {
    const char* name;
    const char* sql;
    std::uint64_t at;
  } cases[] = {
      {"timestamp",
       "UPDATE audit_entries SET timestamp = '2024-05-01T10:00:00+00:00' "
       "WHERE sequence = 1",
       1},
      {"event",
       "UPDATE audit_entries SET kind = replace(kind, '\"count\":2', '\"count\":3') "
       "WHERE sequence = 2",
       2},
      {"entry hash", "UPDATE audit_entries SET entry_hash = upper(entry_hash) WHERE sequence = 0",
       0},
      {"prev hash", "UPDATE audit_entries SET prev_hash = '' WHERE sequence = 3", 3},
      {"sequence", "UPDATE audit_entries SET sequence = 9 WHERE sequence = 2", 2},
      {"delete", "DELETE FROM audit_entries WHERE sequence = 1", 1},
      {"swap",  // through a free position, the key being unique
       "UPDATE audit_entries SET position = 100 WHERE position = 2;"
       "UPDATE audit_entries SET position = 2 WHERE position = 3;"
       "UPDATE audit_entries SET position = 3 WHERE position = 100;",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    write_chain(4);
    ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
    ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(std::move(storage), clock_));
    ASSERT_OK(ledger.verify());
    ASSERT_OK_AND_ASSIGN(sql::Connection db, outside());
    ASSERT_OK(db.exec(c.sql));
    EXPECT_ERROR(
        ledger.verify(), K::ChainIntegrity,
        "Audit ledger: hash chain integrity violation at sequence " + std::to_string(c.at));
  }
}

TEST_F(SqliteLedgerTest, FailingWriteMidAppendLeavesTheChainAsItWas) {
  write_chain(2);
  ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
  ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(std::move(storage), clock_));
  const std::string hash_before = ledger.last_hash();

  ASSERT_OK_AND_ASSIGN(sql::Connection db, outside());
  ASSERT_OK(
      db.exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_entries "
              "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
  const auto failed = ledger.append_audit_event(ExternalRevoked{"i"});
  EXPECT_ERROR(failed, K::Storage, "Audit ledger: storage backend error");
  if (!failed) {
    EXPECT_NE(failed.error().detail.find("disk refused"), std::string::npos);
  }
  EXPECT_EQ(ledger.next_sequence(), 2U);
  EXPECT_EQ(ledger.last_hash(), hash_before);
  ASSERT_OK_AND_ASSIGN(const auto unchanged, ledger.storage().read_all());
  EXPECT_EQ(unchanged.size(), 2U);

  ASSERT_OK(db.exec("DROP TRIGGER refuse"));
  clock_.advance_millis(10);
  ASSERT_OK_AND_ASSIGN(const AuditEntry retried, ledger.append_audit_event(ExternalRevoked{"i"}));
  EXPECT_EQ(retried.sequence, 2U);
  EXPECT_EQ(retried.prev_hash, hash_before);
  EXPECT_OK(ledger.verify());
}

TEST_F(SqliteLedgerTest, UnreadableStoredEventIsASerializationError) {
  write_chain(1);
  ASSERT_OK_AND_ASSIGN(sql::Connection db, outside());
  ASSERT_OK(db.exec("UPDATE audit_entries SET kind = '{\"kind\":\"Gone\"}'"));
  ASSERT_OK_AND_ASSIGN(SqliteAuditStorage storage, SqliteAuditStorage::open(path_));
  EXPECT_ERROR(storage.read_all(), K::Serialization, "Audit ledger: serialization error");
  EXPECT_ERROR_KIND(Ledger::open(std::move(storage)), K::Serialization);
}

}  // namespace
}  // namespace qm_audit_ledger
