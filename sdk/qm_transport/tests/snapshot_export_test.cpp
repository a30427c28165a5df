// The whole-vault export, its staging files and the stale-file sweep.
#include "qm_transport/snapshot_export.h"

#include <gtest/gtest.h>
#include <qm_base/testing.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "qm_transport/snapshot_staging.h"
#include "qm_transport/vault_identity.h"
#include "snapshot_fixture.h"

namespace qm_transport {
namespace {

using namespace qm_transport::testing;
using qm_base::testing::TempDir;

// Writes export bytes to a file so they can be queried.
std::string as_file(const TempDir& dir, const qm_base::SecretBytes& bytes, const char* name) {
  std::string path = dir.file(name);
  write_all(path, bytes.span());
  return path;
}

TEST(SnapshotExportTest, AMissingVaultIsRefusedWithoutStaging) {
  TempDir dir;
  EXPECT_ERROR(export_vault_file(dir.file("vault.db")), SyncErrorKind::SnapshotError,
               SyncError::snapshot_error("vault file does not exist").message());
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST(SnapshotExportTest, TheExportDropsTheIdentityAndKeepsTheRest) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault);
  ASSERT_OK(ensure_vault_id(vault));
  ASSERT_OK_AND_ASSIGN(auto bytes, export_vault_file(vault));
  const std::string copy = as_file(dir, bytes, "copy.db");
  EXPECT_EQ(scalar(copy, "SELECT value FROM vault_state WHERE key = 'cloud_sync_vault_id'"),
            "<none>");
  for (const char* key : {"vmk_check", "local_head_hash", "device_id"}) {
    const std::string q = std::string("SELECT value FROM vault_state WHERE key = '") + key + "'";
    EXPECT_EQ(scalar(copy, q), scalar(vault, q)) << key;
  }
  EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM nodes"), "4");
  ASSERT_OK_AND_ASSIGN(auto a, vault_file_fingerprint(vault));
  ASSERT_OK_AND_ASSIGN(auto b, vault_file_fingerprint(copy));
  EXPECT_EQ(a, b);
  // Rollback journaling (header bytes 18 and 19 are 1, not WAL's 2), and no
  // staging file or side file is left.
  EXPECT_EQ(bytes.span()[18], 1);
  EXPECT_EQ(bytes.span()[19], 1);
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST(SnapshotExportTest, TheStampNeverLowersAndLeavesTheVaultAlone) {
  const struct {
    std::optional<std::uint64_t> mark;
    const char* in_copy;
  } cases[] = {{std::nullopt, "9"}, {5, "9"}, {9, "9"}, {12, "12"}};
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault);
  ASSERT_OK(record_high_water(vault, 9));
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(auto bytes, export_vault_file_stamped(vault, c.mark));
    const std::string copy = as_file(dir, bytes, "copy.db");
    EXPECT_EQ(scalar(copy, "SELECT value FROM vault_state WHERE key = 'cloud_sync_high_water'"),
              c.in_copy);
    ASSERT_OK_AND_ASSIGN(auto live, read_high_water(vault));
    EXPECT_EQ(live, 9u);
  }
}

TEST(SnapshotExportTest, TheCopyIsPrivateWhateverTheUmask) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault);
  const std::string target = dir.file("vault.db.sync-export-00000000000000aa");
  write_all(target, std::vector<std::uint8_t>{1, 2, 3});  // replaced, not reported
  const mode_t old = ::umask(0);
  auto r = vacuum_vault_into(vault, target);
  ::umask(old);
  ASSERT_OK(r);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sweep_stale_sync_files(vault), 1u);
}

TEST(SnapshotExportTest, StagingNamesAreRandomAndCleanedUp) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  std::string first;
  {
    ASSERT_OK_AND_ASSIGN(TempFile a, TempFile::beside(vault, kImportTag));
    ASSERT_OK_AND_ASSIGN(TempFile b, TempFile::beside(vault, kImportTag));
    EXPECT_NE(a.path(), b.path());
    first = a.path();
    const std::string prefix = vault + ".sync-import-";
    ASSERT_TRUE(first.starts_with(prefix));
    EXPECT_EQ(first.size(), prefix.size() + 16);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      write_all(first + suffix, std::vector<std::uint8_t>{1});
    }
  }
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST(SnapshotExportTest, TheSweepRemovesOnlyThisVaultsStagingFiles) {
  TempDir dir;
  const std::vector<std::pair<std::string, bool>> names = {
      {"vault.db.sync-export-0123456789abcdef", true},
      {"vault.db.sync-import-0123456789abcdef", true},
      {"vault.db.sync-import-x-journal", true},
      {"vault.db.sync_state.json", false},
      {"vault.db", false},
      {"other.db.sync-export-0123456789abcdef", false},
      {"vault.dbx.sync-export-0123456789abcdef", false},
  };
  for (const auto& [name, _] : names) write_all(dir.file(name), std::vector<std::uint8_t>{1});
  // A bare file name is swept in the current directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::size_t removed = sweep_stale_sync_files("vault.db");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(removed, 3u);
  for (const auto& [name, gone] : names) {
    EXPECT_EQ(std::filesystem::exists(dir.file(name)), !gone) << name;
  }
  EXPECT_EQ(sweep_stale_sync_files(dir.file("missing/vault.db")), 0u);
}

// A process killed in the middle of an export leaves the vault as it was;
// what it staged is swept at the next start.
TEST(SnapshotExportTest, AKillDuringAnExportLeavesTheVaultWhole) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault, 30);
  ASSERT_OK_AND_ASSIGN(auto before, vault_file_fingerprint(vault));
  for (int delay_ms : {1, 5, 20}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) (void)export_vault_file_stamped(vault, 3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(scalar(vault, "PRAGMA quick_check"), "ok");
    ASSERT_OK_AND_ASSIGN(auto after, vault_file_fingerprint(vault));
    EXPECT_EQ(after, before);
    ASSERT_OK_AND_ASSIGN(auto mark, read_high_water(vault));
    EXPECT_EQ(mark, std::nullopt);
    sweep_stale_sync_files(vault);
    EXPECT_TRUE(staging_files(dir.path()).empty());
  }
}

}  // namespace
}  // namespace qm_transport
