// The vault file's sync identity, high-water mark and content fingerprint.
#include "qm_transport/vault_identity.h"

#include <gtest/gtest.h>
#include <qm_base/digest.h>
#include <qm_base/testing.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "snapshot_fixture.h"

namespace qm_transport {
namespace {

using namespace qm_transport::testing;
using qm_base::testing::TempDir;

// The vault tables with only the columns the fingerprint reads.
void mini_vault(const std::string& path) {
  sql(path,
      "CREATE TABLE nodes (node_id TEXT PRIMARY KEY, node_type TEXT, status TEXT, "
      "payload_hash TEXT, created_at INTEGER);"
      "CREATE TABLE edges (edge_id TEXT PRIMARY KEY, from_node_id TEXT, to_node_id TEXT);"
      "CREATE TABLE envelopes (envelope_id TEXT PRIMARY KEY, node_id TEXT);"
      "CREATE TABLE vault_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO nodes VALUES ('n1','Claim','active','h1',1),('n2','Claim','active','h2',2);"
      "INSERT INTO edges VALUES ('e1','n1','n2');");
}

std::string print(const std::string& path) {
  auto r = vault_file_fingerprint(path);
  if (!r) return "error: " + r.error().message();
  return r->hex;
}

TEST(VaultIdentityTest, EnsureMakesOneIdAndKeepsIt) {
  TempDir dir;
  const std::string path = dir.file("vault.db");
  make_vault(path);
  EXPECT_EQ(read_vault_id(path), std::nullopt);
  ASSERT_OK_AND_ASSIGN(std::string id, ensure_vault_id(path));
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(read_vault_id(path), id);
  ASSERT_OK_AND_ASSIGN(std::string again, ensure_vault_id(path));
  EXPECT_EQ(again, id);
}

TEST(VaultIdentityTest, EnsureOnAMissingFileCreatesNothing) {
  TempDir dir;
  const std::string path = dir.file("vault.db");
  auto r = ensure_vault_id(path);
  EXPECT_ERROR_KIND(r, SyncErrorKind::SnapshotError);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().detail.starts_with("open vault: ")) << r.error().detail;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(read_vault_id(path), std::nullopt);
}

TEST(VaultIdentityTest, StoredMarksParseStrictly) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> mark;
  } cases[] = {
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5a", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"5", 5},
      {"+5", 5},
      {"18446744073709551615", 18446744073709551615ull},
  };
  TempDir dir;
  const std::string path = dir.file("v.db");
  mini_vault(path);
  for (const auto& c : cases) {
    sql(path, std::string("INSERT OR REPLACE INTO vault_state VALUES ('cloud_sync_high_water', '") +
                  c.text + "')");
    ASSERT_OK_AND_ASSIGN(auto mark, read_high_water(path));
    EXPECT_EQ(mark, c.mark) << "'" << c.text << "'";
    EXPECT_EQ(parse_high_water(c.text), c.mark) << "'" << c.text << "'";
  }
}

TEST(VaultIdentityTest, RecordingNeverLowersTheMark) {
  const struct {
    const char* stored;
    std::uint64_t recorded;
    const char* after;
  } cases[] = {
      {"9", 7, "9"},
      {"7", 9, "9"},
      {"abc", 7, "7"},
      {nullptr, 3, "3"},
  };
  TempDir dir;
  const std::string path = dir.file("v.db");
  mini_vault(path);
  for (const auto& c : cases) {
    sql(path, "DELETE FROM vault_state");
    if (c.stored) {
      sql(path, std::string("INSERT INTO vault_state VALUES ('cloud_sync_high_water', '") +
                    c.stored + "')");
    }
    ASSERT_OK(record_high_water(path, c.recorded));
    EXPECT_EQ(scalar(path, "SELECT value FROM vault_state WHERE key = 'cloud_sync_high_water'"),
              c.after);
  }
}

// SQLite's CAST saturates at the largest signed value: a mark above it could
// never be raised again and would compare wrongly. Such versions are refused.
TEST(VaultIdentityTest, VersionsBeyondTheSignedRangeAreRefused) {
  TempDir dir;
  const std::string path = dir.file("v.db");
  mini_vault(path);
  ASSERT_OK(record_high_water(path, 9223372036854775807ull));
  for (std::uint64_t v : {9223372036854775808ull, 18446744073709551615ull}) {
    EXPECT_ERROR_KIND(record_high_water(path, v), SyncErrorKind::SnapshotError);
  }
  ASSERT_OK_AND_ASSIGN(auto mark, read_high_water(path));
  EXPECT_EQ(mark, 9223372036854775807ull);
}

TEST(VaultIdentityTest, AMissingVaultHasNoMarkButAnUnreadableOneIsAnError) {
  TempDir dir;
  ASSERT_OK_AND_ASSIGN(auto none, read_high_water(dir.file("absent.db")));
  EXPECT_EQ(none, std::nullopt);
  const std::string junk = dir.file("junk.db");
  std::vector<std::uint8_t> bytes(4096, 0x5a);
  write_all(junk, bytes);
  EXPECT_ERROR_KIND(read_high_water(junk), SyncErrorKind::SnapshotError);
}

// A writer holding the database briefly must not make the mark read as
// absent (which would switch the rollback guard off): the read waits.
TEST(VaultIdentityTest, AReadWaitsForABriefWriter) {
  TempDir dir;
  const std::string path = dir.file("v.db");
  mini_vault(path);
  ASSERT_OK(record_high_water(path, 12));
  auto holder = db(path);
  ASSERT_OK(holder.exec("BEGIN EXCLUSIVE"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)holder.exec("COMMIT");
  });
  auto mark = read_high_water(path);
  release.join();
  ASSERT_OK(mark);
  EXPECT_EQ(*mark, 12u);
}

TEST(VaultIdentityTest, FingerprintCoversNodesAndEdgesOnly) {
  TempDir dir;
  const std::string base = dir.file("base.db");
  mini_vault(base);
  const std::string same = print(base);
  ASSERT_EQ(same.size(), 64u);
  const struct {
    const char* change;
    bool changes_print;
  } cases[] = {
      {"INSERT INTO envelopes VALUES ('x','n1')", false},
      {"INSERT INTO vault_state VALUES ('local_head_hash','abc')", false},
      {"INSERT INTO nodes VALUES ('k','KgSnapshot','active','hk',3)", false},
      {"UPDATE nodes SET created_at = 9 WHERE node_id = 'n1'", false},
      {"UPDATE nodes SET status = 'retracted' WHERE node_id = 'n1'", true},
      {"UPDATE nodes SET payload_hash = 'h9' WHERE node_id = 'n2'", true},
      {"DELETE FROM edges", true},
      {"INSERT INTO nodes VALUES ('n3','Person','active','h3',3)", true},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string path = dir.file("c" + std::to_string(i++) + ".db");
    mini_vault(path);
    sql(path, c.change);
    EXPECT_EQ(print(path) != same, c.changes_print) << c.change;
  }
  ASSERT_OK_AND_ASSIGN(auto fp, vault_file_fingerprint(base));
  EXPECT_EQ(fp.nodes, 2u);
}

TEST(VaultIdentityTest, FingerprintValues) {
  const struct {
    const char* change;
    const char* print;
    std::uint64_t nodes;
  } cases[] = {
      {"", "357ada523bd07c6fdc0a5e973e258250be316483b353cf28da4aedd59999b8bd", 2},
      {"DELETE FROM nodes WHERE node_id = 'n2'; DELETE FROM edges;",
       "609507ae17037ce334edd86a397c849f1fbf28d4fa31ca0e9c822ea5d7bb1335", 1},
      {"DELETE FROM nodes; DELETE FROM edges;",
       "f394aa7979e5cc5d490493628d72a3847b31a79c38a81db1da7df4ef1cf8be23", 0},
  };
  TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    const std::string path = dir.file("f" + std::to_string(i++) + ".db");
    mini_vault(path);
    sql(path, c.change);
    ASSERT_OK_AND_ASSIGN(auto fp, vault_file_fingerprint(path));
    EXPECT_EQ(fp.hex, c.print) << c.change;
    EXPECT_EQ(fp.nodes, c.nodes);
  }
}

TEST(VaultIdentityTest, FingerprintOfAnEmptyVaultHashesTheEdgesMarker) {
  TempDir dir;
  const std::string path = dir.file("v.db");
  mini_vault(path);
  sql(path, "DELETE FROM nodes; DELETE FROM edges;");
  ASSERT_OK_AND_ASSIGN(auto fp, vault_file_fingerprint(path));
  EXPECT_EQ(fp.hex, qm_base::sha256_hex(std::string_view("edges")));
  EXPECT_EQ(fp.nodes, 0u);
  // A NULL where text is expected is a failure, not an empty text.
  sql(path, "INSERT INTO nodes VALUES ('n1','Claim',NULL,'h',1)");
  EXPECT_ERROR_KIND(vault_file_fingerprint(path), SyncErrorKind::SnapshotError);
}

TEST(VaultIdentityTest, FingerprintOfSnapshotBytesMatchesTheFile) {
  TempDir dir;
  const std::string path = dir.file("vault.db");
  make_vault(path);
  sql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
  const auto bytes = read_all(path);
  ASSERT_OK_AND_ASSIGN(auto file_print, vault_file_fingerprint(path));
  ASSERT_OK_AND_ASSIGN(std::string bytes_print, snapshot_bytes_fingerprint(path, bytes));
  EXPECT_EQ(bytes_print, file_print.hex);
  EXPECT_EQ(file_print.nodes, 3u);  // the derived node is left out
  EXPECT_TRUE(staging_files(dir.path()).empty());
  const std::vector<std::uint8_t> junk(32, 1);
  EXPECT_ERROR(
      snapshot_bytes_fingerprint(path, junk), SyncErrorKind::SnapshotError,
      SyncError::snapshot_error("decrypted data is not a valid SQLite database").message());
}

TEST(VaultIdentityTest, SentinelAndBootstrapQuestions) {
  TempDir dir;
  const std::string real = dir.file("vault.db");
  make_vault(real, 0);
  EXPECT_EQ(vault_has_vmk_sentinel(real), true);
  EXPECT_EQ(vault_has_vmk_sentinel(dir.file("absent.db")), std::nullopt);

  const std::string path = dir.file("v.db");
  mini_vault(path);
  EXPECT_EQ(vault_has_vmk_sentinel(path), false);
  sql(path,
      "DELETE FROM edges; DELETE FROM nodes; INSERT INTO nodes VALUES "
      "('p','Person','active','h',1)");
  ASSERT_OK_AND_ASSIGN(bool only, vault_holds_only_bootstrap(path));
  EXPECT_TRUE(only);
  for (const char* change : {"INSERT INTO edges VALUES ('e','p','p')",
                             "INSERT INTO nodes VALUES ('c','Claim','active','h',2)"}) {
    const std::string copy = dir.file("b.db");
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    sql(copy, change);
    ASSERT_OK_AND_ASSIGN(bool still, vault_holds_only_bootstrap(copy));
    EXPECT_FALSE(still) << change;
  }
}

}  // namespace
}  // namespace qm_transport
