#include "qm_transport/persistence.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

namespace fs = std::filesystem;

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qm_transport_persistence_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    vault_ = dir_ / "vault.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir_;
  fs::path vault_;
};

TEST_F(PersistenceTest, BaseFileLayoutAndRoundTrip) {
  FileBaseSnapshotStore store = FileBaseSnapshotStore::from_vault_path(vault_);
  EXPECT_EQ(store.path(), dir_ / "vault.db.sync_state.base");
  ASSERT_OK_AND_ASSIGN(const auto none, store.load());
  EXPECT_FALSE(none.has_value());

  const BaseSnapshot snapshot = BaseSnapshot::make(0x0102030405060708ull, {9, 8, 7});
  ASSERT_OK(store.save(snapshot));
  const std::string file = read(store.path());
  ASSERT_EQ(file.size(), 44u + 3u);
  EXPECT_EQ(file.substr(0, 12), std::string("ZPSB\x01\x02\x03\x04\x05\x06\x07\x08", 12));
  EXPECT_EQ(mode(store.path()), 0600u);
  ASSERT_OK_AND_ASSIGN(const auto back, store.load());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, snapshot);
  EXPECT_TRUE(back->intact());
  EXPECT_EQ(back->debug_string().find('\x09'), std::string::npos);

  // Upper-case hash digits are accepted and come back lower-case.
  BaseSnapshot upper = snapshot;
  for (char& c : upper.blob_hash) c = static_cast<char>(std::toupper(c));
  ASSERT_OK(store.save(upper));
  ASSERT_OK_AND_ASSIGN(const auto lowered, store.load());
  ASSERT_TRUE(lowered.has_value());
  EXPECT_EQ(lowered->blob_hash, snapshot.blob_hash);

  // One changed byte of the blob region fails the integrity check.
  std::string damaged = read(store.path());
  damaged[45] ^= 1;
  write(store.path(), damaged);
  ASSERT_OK_AND_ASSIGN(const auto tampered, store.load());
  ASSERT_TRUE(tampered.has_value());
  EXPECT_FALSE(tampered->intact());
}

TEST_F(PersistenceTest, ShortAndForeignBaseFilesReadAsAbsent) {
  FileBaseSnapshotStore store = FileBaseSnapshotStore::from_vault_path(vault_);
  const std::string head = "ZPSB" + std::string(40, '\0');
  write(store.path(), head);
  ASSERT_OK_AND_ASSIGN(const auto empty_blob, store.load());
  ASSERT_TRUE(empty_blob.has_value());
  EXPECT_TRUE(empty_blob->bytes.empty());
  write(store.path(), head.substr(0, 43));
  ASSERT_OK_AND_ASSIGN(const auto short_file, store.load());
  EXPECT_FALSE(short_file.has_value());
  write(store.path(), "ZPSX" + std::string(40, '\0'));
  ASSERT_OK_AND_ASSIGN(const auto foreign, store.load());
  EXPECT_FALSE(foreign.has_value());
}

TEST_F(PersistenceTest, BadBlobHashLeavesTheBaseAlone) {
  FileBaseSnapshotStore store = FileBaseSnapshotStore::from_vault_path(vault_);
  const BaseSnapshot good = BaseSnapshot::make(1, {1, 2, 3});
  ASSERT_OK(store.save(good));
  for (const std::string& hash :
       {good.blob_hash.substr(0, 62), good.blob_hash + "00", good.blob_hash.substr(0, 63) + "g"}) {
    BaseSnapshot bad = BaseSnapshot::make(2, {4});
    bad.blob_hash = hash;
    EXPECT_ERROR_TEXT(store.save(bad), "Sync error: write sync base: bad blob hash");
  }
  ASSERT_OK_AND_ASSIGN(const auto kept, store.load());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, good);
}

TEST_F(PersistenceTest, PendingPromoteAndDiscard) {
  FileBaseSnapshotStore store = FileBaseSnapshotStore::from_vault_path(vault_);
  InMemoryBaseSnapshotStore memory;
  const BaseSnapshot base = BaseSnapshot::make(1, {1});
  const BaseSnapshot next = BaseSnapshot::make(2, {2});
  for (BaseSnapshotStore* s : std::initializer_list<BaseSnapshotStore*>{&store, &memory}) {
    ASSERT_OK(s->save(base));
    ASSERT_OK(s->promote_pending());
    ASSERT_OK(s->discard_pending());
    ASSERT_OK_AND_ASSIGN(const auto unchanged, s->load());
    EXPECT_EQ(unchanged, base);

    ASSERT_OK(s->save_pending(next));
    ASSERT_OK_AND_ASSIGN(const auto pending, s->load_pending());
    EXPECT_EQ(pending, next);
    ASSERT_OK(s->promote_pending());
    ASSERT_OK_AND_ASSIGN(const auto promoted, s->load());
    EXPECT_EQ(promoted, next);
    ASSERT_OK_AND_ASSIGN(const auto gone, s->load_pending());
    EXPECT_FALSE(gone.has_value());

    ASSERT_OK(s->save_pending(base));
    ASSERT_OK(s->discard_pending());
    ASSERT_OK_AND_ASSIGN(const auto discarded, s->load_pending());
    EXPECT_FALSE(discarded.has_value());
    ASSERT_OK_AND_ASSIGN(const auto still, s->load());
    EXPECT_EQ(still, next);
  }
  EXPECT_EQ(store.pending_path(), dir_ / "vault.db.sync_state.base.pending");
  InMemoryBaseSnapshotStore shared = memory;
  shared.clear();
  ASSERT_OK_AND_ASSIGN(const auto cleared, memory.load());
  EXPECT_FALSE(cleared.has_value());
}

TEST_F(PersistenceTest, StateFile) {
  FileSyncStatePersistence persistence = FileSyncStatePersistence::from_vault_path(vault_);
  EXPECT_EQ(persistence.path(), dir_ / "vault.db.sync_state.json");
  ASSERT_OK_AND_ASSIGN(const auto none, persistence.load());
  EXPECT_FALSE(none.has_value());

  SnapshotSyncState state = SnapshotSyncState::fresh("vault-1");
  state.local_version = 4;
  state.pending_commit = PendingCommit{3, "h", "m:x", 2, {}, 1};
  state.revocation = qm_crypto::VerifiedRevocationList::empty("did:key:ind");
  ASSERT_OK(persistence.save(state));
  const std::string text = read(persistence.path());
  EXPECT_EQ(text.substr(0, 21), "{\n  \"local_version\": ");
  EXPECT_NE(text.find("\"pending_commit\": {\n    \"vault_version\": 3,\n"), std::string::npos);
  EXPECT_NE(text.find("\"entries\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"manifest_hash\": \"m:x\""), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(mode(persistence.path()), 0600u);
  ASSERT_OK_AND_ASSIGN(const auto back, persistence.load());
  EXPECT_EQ(back, state);

  write(persistence.path(), text + " x");
  const auto trailing = persistence.load();
  ASSERT_IS_ERROR(trailing);
  EXPECT_EQ(trailing.error().message().rfind("Sync error: parse sync state: ", 0), 0u);
  EXPECT_EQ(trailing.error().code(), "general");

  InMemorySyncStatePersistence memory;
  ASSERT_OK_AND_ASSIGN(const auto empty, memory.load());
  EXPECT_FALSE(empty.has_value());
  ASSERT_OK(memory.save(state));
  ASSERT_OK_AND_ASSIGN(const auto held, memory.load());
  EXPECT_EQ(held, state);
}

// A process killed in the middle of saving leaves the previous state or a
// newer one, never an empty or partial file.
TEST_F(PersistenceTest, KillDuringSaveLeavesAWholeState) {
  FileSyncStatePersistence persistence = FileSyncStatePersistence::from_vault_path(vault_);
  SnapshotSyncState state = SnapshotSyncState::fresh("vault-1");
  ASSERT_OK(persistence.save(state));
  std::mt19937 delays(42);
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SnapshotSyncState s = SnapshotSyncState::fresh("vault-1");
      for (std::uint64_t i = 1;; ++i) {
        s.local_version = i;
        s.last_error_code = std::string(i % 2000, 'e');
        (void)persistence.save(s);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + delays() % 30));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_OK_AND_ASSIGN(const auto loaded, persistence.load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->vault_file_id, "vault-1");
  }
}

}  // namespace
}  // namespace qm_transport
