// Opening a vault: schema, connection settings, seed rows, device id, key
// epoch parsing and the failures of open.
#include <filesystem>
#include <fstream>

#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

class VaultOpenTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  TempDir dir;

  VaultResult<VaultCore> open_file(const std::string& name, std::uint8_t key = 1,
                                   const std::string& device = "A") {
    return VaultCore::open(dir.file(name), backend, key_of(key), device);
  }
};

TEST_F(VaultOpenTest, NewFileHasSchemaSeedRowsDeviceIdAndSentinel) {
  auto core = open_file("v.db");
  ASSERT_TRUE(core) << core.error().message();
  EXPECT_EQ(scalar(*core, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "4");
  EXPECT_EQ(scalar(*core,
                   "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            "12");
  EXPECT_EQ(scalar(*core, "SELECT value FROM vault_state WHERE key = 'local_head_hash'"),
            std::string(64, '0'));
  EXPECT_EQ(scalar(*core, "SELECT value FROM vault_state WHERE key = 'last_sync_at'"), "0");
  EXPECT_EQ(scalar(*core, "SELECT value FROM vault_state WHERE key = 'vault_version'"), "1.0");
  EXPECT_EQ(scalar(*core, "SELECT value FROM vault_state WHERE key = 'device_id'"), "A");
  EXPECT_EQ(scalar(*core, "SELECT length(value) FROM vault_state WHERE key = 'vmk_check'"), "132");
  EXPECT_EQ(scalar(*core, "SELECT COUNT(*) FROM vault_state WHERE key = 'key_epoch'"), "0");
  EXPECT_EQ(scalar(*core, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(*core, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar(*core, "PRAGMA secure_delete"), "1");
  EXPECT_EQ(must(core->key_epoch()), 1u);
}

TEST_F(VaultOpenTest, ANewFileAndItsJournalAreReadableByTheOwnerOnly) {
  namespace fs = std::filesystem;
  const auto mode = [](const std::string& path) {
    return fs::status(path).permissions() & fs::perms::all;
  };
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  auto core = open_file("v.db");
  ASSERT_TRUE(core);
  ASSERT_TRUE(core->insert_node(node_request("Claim", Json::object())));
  EXPECT_EQ(mode(dir.file("v.db")), owner_only);
  ASSERT_TRUE(fs::exists(dir.file("v.db-wal")));
  EXPECT_EQ(mode(dir.file("v.db-wal")), owner_only);

  // An existing file keeps the mode its owner gave it.
  { std::ofstream(dir.file("shared.db")); }
  fs::permissions(dir.file("shared.db"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(open_file("shared.db"));
  EXPECT_EQ(mode(dir.file("shared.db")), owner_only | fs::perms::group_read);
}

TEST_F(VaultOpenTest, InMemoryStoreUsesMemoryJournal) {
  auto core = VaultCore::open_in_memory(backend, key_of(1), "A");
  ASSERT_TRUE(core);
  EXPECT_EQ(scalar(*core, "PRAGMA journal_mode"), "memory");
  EXPECT_EQ(scalar(*core, "PRAGMA foreign_keys"), "1");
  EXPECT_TRUE(core->validate_vmk());
}

TEST_F(VaultOpenTest, ReopenKeepsTheFirstDeviceIdAndSeedValues) {
  { ASSERT_TRUE(open_file("v.db", 1, "A")); }
  auto again = open_file("v.db", 1, "B");
  ASSERT_TRUE(again);
  EXPECT_EQ(scalar(*again, "SELECT value FROM vault_state WHERE key = 'device_id'"), "A");
  auto status = again->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->device_id, "A");
  EXPECT_EQ(status->local_head_hash, std::string(64, '0'));
  EXPECT_EQ(status->last_sync_at, 0);
  EXPECT_EQ(status->vault_version, "1.0");
}

TEST_F(VaultOpenTest, StoredKeyEpochIsParsedStrictly) {
  struct Case {
    const char* stored;
    std::optional<std::uint64_t> epoch;  // nullopt: open refuses
  };
  const Case cases[] = {{"2", 2},   {"+2", 2},   {"18446744073709551615", UINT64_MAX},
                        {"-1", {}}, {"", {}},    {"2.0", {}},
                        {" 2", {}}, {"++2", {}}, {"18446744073709551616", {}}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "e" + std::to_string(n++) + ".db";
    {
      auto core = open_file(name);
      ASSERT_TRUE(core);
      auto r = raw(*core).prepare("INSERT INTO vault_state (key, value) VALUES ('key_epoch', ?)");
      ASSERT_TRUE(r->bind_text(1, c.stored));
      ASSERT_TRUE(r->run());
    }
    auto core = open_file(name);
    if (c.epoch) {
      ASSERT_TRUE(core) << c.stored << ": " << core.error().message();
      EXPECT_EQ(VaultCoreAccess::impl(*core).key_epoch.load(), *c.epoch) << c.stored;
      EXPECT_EQ(must(core->key_epoch()), *c.epoch);
    } else {
      ASSERT_FALSE(core) << c.stored;
      EXPECT_EQ(core.error().message(), "Invalid input: vault_state.key_epoch is not an integer");
    }
  }
}

TEST_F(VaultOpenTest, PathsThatCannotBeOpenedFailAsSqlite) {
  auto missing_dir = VaultCore::open(dir.file("no/such/dir/v.db"), backend, key_of(1), "A");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().kind, VaultError::Kind::Sqlite);

  std::ofstream(dir.file("junk.db")) << std::string(4096, 'x');
  auto not_a_db = open_file("junk.db");
  ASSERT_FALSE(not_a_db);
  EXPECT_EQ(not_a_db.error().kind, VaultError::Kind::Sqlite);

  auto uri = VaultCore::open("file:" + dir.file("u.db"), backend, key_of(1), "A");
  EXPECT_FALSE(uri);
}

// Another application's database is refused before anything in it changes:
// no vault table, no seed row, no switch to WAL. A vault whose first open was
// cut short before its later tables were made still opens and is completed.
TEST_F(VaultOpenTest, AForeignDatabaseIsRefusedUntouched) {
  const auto file_bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto make_db = [](const std::string& path, const std::string& statements) {
    sql::OpenOptions options;
    options.create = true;
    auto conn = sql::Connection::open(path, options);
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->exec(statements).has_value());
  };
  const struct {
    const char* name;
    const char* schema;
  } foreign[] = {
      {"own-nodes.db",
       "CREATE TABLE nodes (id INTEGER PRIMARY KEY, label TEXT);"
       "INSERT INTO nodes (label) VALUES ('mine');"},
      {"other-tables.db", "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');"},
      {"only-state.db", "CREATE TABLE vault_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"},
      {"wider-nodes.db",
       "CREATE TABLE nodes (node_id TEXT PRIMARY KEY, node_type TEXT, node_class TEXT, ring TEXT,"
       " status TEXT, payload_encrypted BLOB, payload_hash TEXT, created_at INTEGER,"
       " updated_at INTEGER, schema_version TEXT, source_kind TEXT, device_id TEXT,"
       " dedup_key TEXT, extra TEXT);"},
  };
  for (const auto& f : foreign) {
    const std::string path = dir.file(f.name);
    make_db(path, f.schema);
    const std::string before = file_bytes(path);
    EXPECT_ERROR(open_file(f.name), VaultError::Kind::Sqlite,
                 "SQLite error: file is not a database")
        << f.name;
    EXPECT_TRUE(file_bytes(path) == before) << f.name << " was changed";
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << f.name;
  }

  // An empty file is a new vault.
  { std::ofstream(dir.file("empty.db")); }
  EXPECT_OK(open_file("empty.db"));

  // A vault cut short after its nodes table opens and gets the rest.
  make_db(dir.file("partial.db"),
          "CREATE TABLE nodes (node_id TEXT PRIMARY KEY, node_type TEXT NOT NULL,"
          " node_class TEXT NOT NULL, ring TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active',"
          " payload_encrypted BLOB NOT NULL, payload_hash TEXT NOT NULL,"
          " created_at INTEGER NOT NULL, updated_at INTEGER, schema_version TEXT NOT NULL,"
          " source_kind TEXT, device_id TEXT, dedup_key TEXT);");
  ASSERT_OK_AND_ASSIGN(auto partial, open_file("partial.db"));
  EXPECT_EQ(scalar(partial, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "4");
  EXPECT_OK(partial.insert_node(node_request("Claim", Json::object())));
}

TEST_F(VaultOpenTest, EdgesToMissingNodesAreRefusedOnBothKindsOfStore) {
  auto file = open_file("v.db");
  auto memory = VaultCore::open_in_memory(backend, key_of(1), "A");
  ASSERT_TRUE(file && memory);
  for (VaultCore* core : {&*file, &*memory}) {
    InsertEdgeRequest edge;
    edge.from_node_id = "nope";
    edge.to_node_id = "nope";
    auto r = core->insert_edge(edge);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, VaultError::Kind::Sqlite);
    EXPECT_EQ(r.error().message(), "SQLite error: FOREIGN KEY constraint failed");
  }
}

TEST_F(VaultOpenTest, AWrongVmkOpensButCannotReadOrValidate) {
  std::string id;
  {
    auto core = open_file("v.db", 1);
    ASSERT_TRUE(core);
    id = must(core->insert_node(node_request("Claim", Json::object({{"a", 1}}))));
  }
  auto wrong = open_file("v.db", 2);
  ASSERT_TRUE(wrong);
  EXPECT_ERROR_KIND(wrong->validate_vmk(), VaultError::Kind::VmkMismatch);
  auto node = wrong->get_node(id);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error().kind, VaultError::Kind::Crypto);
  EXPECT_EQ(node.error().detail.rfind("Decryption failed: ", 0), 0u);
}

TEST_F(VaultOpenTest, SentinelTextIsFixed) {
  // Stored sealed in every vault: changing it would lock every vault out.
  EXPECT_EQ(kVmkSentinelText, "qm-vault-core:vmk-check:v1");
  EXPECT_EQ(kVmkSentinelText.size(), 26u);
}

}  // namespace
}  // namespace qm_vault_core::testing
