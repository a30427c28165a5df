// Importing plaintext snapshot bytes into real vault files.
#include "qm_transport/snapshot_import.h"

#include <gtest/gtest.h>
#include <qm_base/digest.h>
#include <qm_base/testing.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "qm_transport/persistence.h"
#include "qm_transport/snapshot_export.h"
#include "qm_transport/snapshot_staging.h"
#include "qm_transport/snapshot_vault_provider.h"
#include "qm_transport/vault_identity.h"
#include "snapshot_fixture.h"

namespace qm_transport {
namespace {

using namespace qm_transport::testing;
using qm_base::testing::TempDir;

std::vector<std::uint8_t> export_of(const std::string& vault) {
  auto bytes = export_vault_file(vault);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  return {bytes->span().begin(), bytes->span().end()};
}

std::string fingerprint(const std::string& vault) {
  auto r = vault_file_fingerprint(vault);
  if (!r) return "error: " + r.error().message();
  return r->hex;
}

TEST(SnapshotImportTest, BytesWithoutTheHeaderAreRefusedAtOnce) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  for (std::size_t n : {std::size_t{15}, std::size_t{16}, std::size_t{100}}) {
    const std::vector<std::uint8_t> bytes(n, 'S');
    EXPECT_ERROR(
        import_vault_file(vault, bytes), SyncErrorKind::SnapshotError,
        SyncError::snapshot_error("decrypted data is not a valid SQLite database").message());
  }
  EXPECT_TRUE(staging_files(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(vault));
}

TEST(SnapshotImportTest, RoundTripIsByteForByte) {
  TempDir dir;
  const std::string a = dir.file("a.db");
  make_vault(a, 5);
  sql(a,
      "DELETE FROM envelopes WHERE node_id IN (SELECT node_id FROM nodes WHERE node_type = "
      "'KgSnapshot'); DELETE FROM nodes WHERE node_type = 'KgSnapshot'");
  const auto first = export_of(a);
  const std::string b = dir.file("b.db");
  ASSERT_OK(import_vault_file(b, first));  // creates the vault
  EXPECT_EQ(scalar(b, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(b, "SELECT value FROM vault_state WHERE key = 'cloud_sync_vault_id'"), "<none>");
  // Exporting the imported vault gives the same bytes, except the schema
  // cookie (header bytes 40 to 43), which SQLite renumbers on each copy.
  auto second = export_of(b);
  ASSERT_EQ(second.size(), first.size());
  std::copy(first.begin() + 40, first.begin() + 44, second.begin() + 40);
  EXPECT_TRUE(second == first);
  EXPECT_EQ(fingerprint(b), fingerprint(a));
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST(SnapshotImportTest, TheLocalIdentityWinsAndDerivedRowsGo) {
  TempDir dir;
  const std::string cloud = dir.file("cloud.db");
  auto ids = make_vault(cloud, 3);
  // A derived node that an edge touches stays; the free one goes.
  sql(cloud, "INSERT INTO vault_state VALUES ('cloud_sync_vault_id', 'foreign')");
  const std::string kept =
      scalar(cloud, "SELECT node_id FROM nodes WHERE node_type = 'KgSnapshot'");
  {
    auto core = qm_vault_core::VaultCore::open(
        cloud, std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(), vmk_of(7), "dev-a");
    ASSERT_OK(core);
    ASSERT_OK_AND_ASSIGN(auto second, core->insert_node(node_of("KgSnapshot", 5)));
    qm_vault_core::InsertEdgeRequest edge;
    edge.from_node_id = ids[0];
    edge.to_node_id = second;
    ASSERT_OK(core->insert_edge(edge));
  }
  const auto bytes = read_all_checkpointed(cloud);
  const std::string vault = dir.file("vault.db");
  make_vault(vault, 1);
  ASSERT_OK_AND_ASSIGN(std::string local_id, ensure_vault_id(vault));
  ASSERT_OK(import_vault_file(vault, bytes));
  EXPECT_EQ(scalar(vault, "SELECT value FROM vault_state WHERE key = 'cloud_sync_vault_id'"),
            local_id);
  EXPECT_EQ(scalar(vault, "SELECT COUNT(*) FROM nodes WHERE node_type = 'KgSnapshot'"), "1");
  EXPECT_EQ(scalar(vault, "SELECT COUNT(*) FROM nodes WHERE node_id = '" + kept + "'"), "0");
  EXPECT_EQ(scalar(vault, "SELECT COUNT(*) FROM envelopes WHERE node_id = '" + kept + "'"), "0");
  EXPECT_EQ(scalar(vault, "SELECT COUNT(*) FROM vault_state WHERE key = 'dedup_vacuum_pending'"),
            "0");
  // The head is the chain over the remaining nodes in (created_at, node_id) order.
  std::string head(64, '0');
  auto conn = db(vault);
  ASSERT_OK_AND_ASSIGN(auto stmt, conn.prepare("SELECT node_id, payload_hash FROM nodes ORDER BY "
                                               "created_at, node_id"));
  while (*stmt.step() == qm_base::sqlite::Statement::Step::row) {
    head += stmt.column_text(0);
    head += stmt.column_text(1);
    head = qm_base::sha256_hex(head);
  }
  EXPECT_EQ(scalar(vault, "SELECT value FROM vault_state WHERE key = 'local_head_hash'"), head);
  EXPECT_EQ(scalar(vault, "PRAGMA journal_mode"), "wal");
}

TEST(SnapshotImportTest, NothingStrippedKeepsTheHeadAndAMissingStateTableIsMade) {
  TempDir dir;
  const std::string src = dir.file("src.db");
  sql(src,
      "CREATE TABLE nodes (node_id TEXT, node_type TEXT, payload_hash TEXT, created_at INTEGER);"
      "CREATE TABLE edges (edge_id TEXT, from_node_id TEXT, to_node_id TEXT);"
      "CREATE TABLE envelopes (envelope_id TEXT, node_id TEXT);"
      "INSERT INTO nodes VALUES ('n','Claim','h',1);");
  const std::string vault = dir.file("vault.db");
  ASSERT_OK(import_vault_file(vault, read_all(src)));
  EXPECT_EQ(scalar(vault, "SELECT COUNT(*) FROM vault_state"), "0");
  sql(src,
      "CREATE TABLE vault_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO vault_state VALUES ('local_head_hash','kept')");
  ASSERT_OK(import_vault_file(vault, read_all(src)));
  EXPECT_EQ(scalar(vault, "SELECT value FROM vault_state WHERE key = 'local_head_hash'"), "kept");
  ASSERT_OK_AND_ASSIGN(auto id, ensure_vault_id(vault));
  EXPECT_EQ(scalar(vault, "SELECT value FROM vault_state WHERE key = 'cloud_sync_vault_id'"), id);
}

TEST(SnapshotImportTest, ACorruptSnapshotLeavesTheVaultUntouched) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault, 3);
  const std::string before = fingerprint(vault);
  auto bytes = export_of(vault);
  ASSERT_GT(bytes.size(), 3 * 4096u);
  for (std::size_t i = 4096 + 8; i < 3 * 4096; ++i) bytes[i] = 0xa5;
  auto r = import_vault_file(vault, bytes);
  EXPECT_ERROR_KIND(r, SyncErrorKind::SnapshotError);
  EXPECT_EQ(fingerprint(vault), before);
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

// The check runs with the vault's write lock already taken: a local write
// cannot land between the check and the copy.
TEST(SnapshotImportTest, TheCheckRunsUnderTheVaultsWriteLock) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault, 2);
  const std::string cloud = dir.file("cloud.db");
  make_vault(cloud, 4);
  const auto bytes = export_of(cloud);
  bool write_refused = false;
  const PreApplyCheck check = [&](qm_base::sqlite::Connection&) -> SyncResult<void> {
    qm_base::sqlite::OpenOptions options;
    options.busy_timeout = std::chrono::milliseconds(0);
    auto other = qm_base::sqlite::Connection::open(vault, options);
    if (other) {
      auto w = other->exec("INSERT INTO vault_state VALUES ('sneaky', '1')");
      write_refused = !w.has_value();
    }
    return {};
  };
  ASSERT_OK(import_vault_file_checked(vault, bytes, check));
  EXPECT_TRUE(write_refused);
  EXPECT_EQ(fingerprint(vault), fingerprint(cloud));

  const PreApplyCheck refuse = [](qm_base::sqlite::Connection&) -> SyncResult<void> {
    return qm_base::make_unexpected(SyncError::merge_retry("vault_changed"));
  };
  const std::string other = dir.file("other.db");
  make_vault(other, 1);
  EXPECT_ERROR_KIND(import_vault_file_checked(vault, export_of(other), refuse),
                    SyncErrorKind::MergeRetry);
  EXPECT_EQ(fingerprint(vault), fingerprint(cloud));
}

// An authentic but empty or foreign database must not replace the vault.
TEST(SnapshotImportTest, APulledSnapshotMustBeAVault) {
  TempDir dir;
  const std::string vault = dir.file("vault.db");
  make_vault(vault, 2);
  const std::string before = fingerprint(vault);
  InMemorySyncStatePersistence state;
  const std::string empty = dir.file("empty.db");
  sql(empty, "CREATE TABLE t (x)");
  const std::string foreign = dir.file("foreign.db");
  sql(foreign,
      "CREATE TABLE nodes (node_id TEXT, node_type TEXT, status TEXT, payload_hash TEXT, "
      "created_at INTEGER); CREATE TABLE edges (edge_id TEXT, from_node_id TEXT, to_node_id TEXT);"
      "CREATE TABLE envelopes (envelope_id TEXT, node_id TEXT);"
      "CREATE TABLE vault_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
  for (const auto& path : {empty, foreign}) {
    auto r = import_pulled_snapshot(vault, read_all(path), state);
    EXPECT_ERROR_KIND(r, SyncErrorKind::SnapshotError);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().detail.starts_with("snapshot is not a vault: ")) << r.error().detail;
    EXPECT_EQ(fingerprint(vault), before);
  }
  // A real vault snapshot goes in and its fingerprint lands in the pending import.
  SnapshotSyncState s = SnapshotSyncState::fresh("id");
  s.pending_import = PendingImport{};
  ASSERT_OK(state.save(s));
  const std::string cloud = dir.file("cloud.db");
  make_vault(cloud, 5);
  ASSERT_OK(import_pulled_snapshot(vault, export_of(cloud), state));
  EXPECT_EQ(fingerprint(vault), fingerprint(cloud));
  ASSERT_OK_AND_ASSIGN(auto saved, state.load());
  ASSERT_TRUE(saved && saved->pending_import);
  EXPECT_EQ(saved->pending_import->snapshot_fingerprint, fingerprint(cloud));
}

// A process killed during an import leaves the old vault or the new one.
TEST(SnapshotImportTest, AKillDuringAnImportLeavesOldOrNew) {
  TempDir dir;
  const std::string a = dir.file("a.db");
  const std::string b = dir.file("b.db");
  make_vault(a, 40);
  make_vault(b, 3);
  const auto bytes_a = export_of(a);
  const auto bytes_b = export_of(b);
  const std::string print_a = fingerprint(a);
  const std::string print_b = fingerprint(b);
  const std::string vault = dir.file("vault.db");
  ASSERT_OK(import_vault_file(vault, bytes_a));
  for (int delay_ms : {2, 7, 15, 30}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)import_vault_file(vault, i % 2 == 0 ? bytes_b : bytes_a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(scalar(vault, "PRAGMA quick_check"), "ok");
    const std::string now = fingerprint(vault);
    EXPECT_TRUE(now == print_a || now == print_b) << now;
    sweep_stale_sync_files(vault);
  }
}

}  // namespace
}  // namespace qm_transport

namespace qm_transport {
namespace {

// Export, seal, open and import: the vault that arrives holds the content
// sent and the high-water mark of the version it was sealed at.
TEST(SnapshotImportTest, SealedSnapshotsTravelWhole) {
  TempDir dir;
  const std::string here = dir.file("here.db");
  make_vault(here, 6);
  auto vmk = vmk_of(3);
  ASSERT_OK_AND_ASSIGN(auto key, derive_snapshot_dek(vmk.span()));
  const SnapshotVaultProvider sender(here, std::move(key), nullptr);
  ASSERT_OK_AND_ASSIGN(auto sealed, sender.seal_snapshot(11));

  const std::string there = dir.file("there.db");
  make_vault(there, 1);
  ASSERT_OK_AND_ASSIGN(auto key2, derive_snapshot_dek(vmk.span()));
  const SnapshotVaultProvider receiver(there, std::move(key2), nullptr);
  ASSERT_OK_AND_ASSIGN(auto plain, receiver.open_snapshot(sealed.blob, 11));
  ASSERT_OK(import_vault_file(there, plain.span()));
  EXPECT_EQ(fingerprint(there), fingerprint(here));
  ASSERT_OK_AND_ASSIGN(auto mark, read_high_water(there));
  EXPECT_EQ(mark, 11u);
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

}  // namespace
}  // namespace qm_transport
