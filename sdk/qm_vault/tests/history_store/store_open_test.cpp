// Opening the history store: layout and modes, the key-epoch check, resets
// with carried confirmations and set-aside stores, temporary files, row reads
// and re-keying.
#include <fcntl.h>
#include <unistd.h>

#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

class StoreOpenTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string vault_path = tmp.file("v.db");
  std::string dir = vault_path + ".history";
  std::string db = dir + "/history.db";

  void SetUp() override { open_vault(vault_path); }

  std::shared_ptr<ResidencyStore> open_store(std::uint8_t key_fill = 1) {
    return must(ResidencyStore::open(vault_path, key_of(key_fill), "device-1"));
  }
  // Moves the vault to the next key epoch under key `fill`.
  void rotate_vault(std::uint64_t epoch, std::uint8_t from, std::uint8_t to) {
    VaultCore vault = open_vault(vault_path, from);
    must(vault.reencrypt_under(key_of(to), epoch));
  }
  std::string carry_path() const { return dir + "/confirm-carry.json"; }
};

TEST_F(StoreOpenTest, FirstOpenCreatesPrivateStoreWithVaultKeys) {
  {
    VaultCore vault = open_vault(vault_path);
    auto keyed = node_request("vault row");
    keyed.dedup_key = "signal:v:1";
    must(vault.insert_node(std::move(keyed)));
  }
  auto store = open_store();
  EXPECT_EQ(history_dir_for(vault_path), dir);
  EXPECT_EQ(history_db_for(vault_path), db);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  EXPECT_EQ(store->key_epoch(), 1u);
  const std::string vault_secret =
      scalar_at(vault_path, "SELECT value FROM vault_state WHERE key = 'dedup_secret'");
  ASSERT_FALSE(vault_secret.empty());
  EXPECT_EQ(scalar(*store, "SELECT value FROM vault_state WHERE key = 'dedup_secret'"),
            vault_secret);
  for (const char* table :
       {"residency", "pending_rows", "segment_plan", "unconfirmed", "store_meta",
        "missing_segments", "segment_probe", "held_segments", "writing_import"}) {
    EXPECT_EQ(scalar(*store, std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") +
                                 table + "'"),
              "1")
        << table;
  }
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM writing_import"), "0");
  // A plain first open owes no confirmation.
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM store_meta"), "0");
}

TEST_F(StoreOpenTest, SameDedupKeyDigestAsTheVault) {
  auto store = open_store();
  VaultCore vault = open_vault(vault_path);
  EXPECT_EQ(must(store->vault().dedup_digest("signal:a:1")),
            must(vault.dedup_digest("signal:a:1")));
}

TEST_F(StoreOpenTest, NodesWrittenDuringAnImportArePendingUntilReopen) {
  auto store = open_store();
  exec(*store, "INSERT INTO writing_import (k, import_id) VALUES (1, 'imp-1')");
  const std::string during = must(store->vault().insert_node(node_request("a")));
  EXPECT_EQ(scalar(*store, "SELECT import_id FROM pending_rows WHERE node_id = '" + during + "'"),
            "imp-1");
  store.reset();
  store = open_store();
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM writing_import"), "0");
  const std::string after = must(store->vault().insert_node(node_request("b")));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM pending_rows WHERE node_id = '" + after + "'"),
            "0");
}

TEST_F(StoreOpenTest, MissingVaultFailsAfterMakingTheDirectory) {
  const std::string other = tmp.file("absent.db");
  auto r = ResidencyStore::open(other, key_of(1), "device-1");
  EXPECT_ERROR_KIND(r, VaultErrorKind::Sqlite);
  EXPECT_TRUE(exists(other + ".history"));
  EXPECT_FALSE(exists(other));
  EXPECT_FALSE(exists(other + ".history/history.db"));
}

TEST_F(StoreOpenTest, DirectoryThatCannotBeMadeIsAnIoError) {
  write_file(tmp.file("blocker"), "x");
  auto r = ResidencyStore::open(tmp.file("blocker") + "/v.db", key_of(1), "device-1");
  EXPECT_ERROR(r, VaultErrorKind::InvalidInput,
               "Invalid input: history store directory: not a directory");
}

TEST_F(StoreOpenTest, StoreWithoutEpochRowMatchesVaultWithoutOne) {
  {
    auto store = open_store();
    must(store->vault().insert_node(node_request("kept")));
  }
  for (const std::string& path : {vault_path, db}) {
    auto conn = must(sql::Connection::open(path));
    must(conn.exec("DELETE FROM vault_state WHERE key = 'key_epoch'"));
  }
  auto store = open_store();
  EXPECT_EQ(must(store->row_count()), 1u);
  EXPECT_EQ(store->key_epoch(), 1u);
}

TEST_F(StoreOpenTest, EpochTextsAreComparedAsTexts) {
  {
    auto store = open_store();
    must(store->vault().insert_node(node_request("dropped")));
  }
  {
    auto conn = must(sql::Connection::open(vault_path));
    must(conn.exec("INSERT OR REPLACE INTO vault_state VALUES ('key_epoch', '01')"));
  }
  {
    auto conn = must(sql::Connection::open(db));
    must(conn.exec("INSERT OR REPLACE INTO vault_state VALUES ('key_epoch', '1')"));
  }
  auto store = open_store();
  EXPECT_EQ(must(store->row_count()), 0u);
  EXPECT_TRUE(must(store->confirm_all_owed()));
}

TEST_F(StoreOpenTest, UnreadableEpochFailsAndLeavesTheStoreAlone) {
  {
    auto store = open_store();
    must(store->vault().insert_node(node_request("kept")));
  }
  rotate_vault(2, 1, 2);
  {
    auto conn = must(sql::Connection::open(db));
    must(conn.exec("INSERT OR REPLACE INTO vault_state VALUES ('key_epoch', x'00ff')"));
  }
  const std::string before = read_file(db);
  EXPECT_ERROR(ResidencyStore::open(vault_path, key_of(2), "device-1"),
               VaultErrorKind::InvalidInput,
               "Invalid input: history store vault_state.key_epoch is not text");
  EXPECT_TRUE(read_file(db) == before);
}

TEST_F(StoreOpenTest, StoreThatIsNotADatabaseIsNeverTakenForEpochOne) {
  open_store().reset();
  rotate_vault(2, 1, 2);
  for (const char* suffix : {"-wal", "-shm"}) ::unlink((db + suffix).c_str());
  const std::string garbage(8192, 'g');
  write_file(db, garbage);
  EXPECT_ERROR_KIND(ResidencyStore::open(vault_path, key_of(2), "device-1"),
                    VaultErrorKind::Sqlite);
  EXPECT_TRUE(read_file(db) == garbage);
}

TEST_F(StoreOpenTest, ResetWithNothingAtStakeDeletesTheOldStore) {
  {
    auto store = open_store();
    must(store->vault().insert_node(node_request("old")));
  }
  rotate_vault(2, 1, 2);
  auto store = open_store(2);
  EXPECT_EQ(store->key_epoch(), 2u);
  EXPECT_EQ(must(store->row_count()), 0u);
  EXPECT_TRUE(must(store->confirm_all_owed()));
  EXPECT_FALSE(exists(carry_path()));
  EXPECT_FALSE(exists(dir + "/pending-epoch-1.db"));
  EXPECT_EQ(scalar(*store, "SELECT value FROM vault_state WHERE key = 'key_epoch'"), "2");
}

// An old store whose rows may exist nowhere else (an unsettled import, or an
// upload the service has not confirmed) is set aside, never deleted; its
// unconfirmed uploads are carried into the new store with their times.
TEST_F(StoreOpenTest, ResetSetsAsideAStoreThatMayHoldTheLastCopy) {
  struct Case {
    const char* name;
    const char* setup;
    const char* carried;
  };
  const Case cases[] = {
      {"unconfirmed upload", "INSERT INTO unconfirmed VALUES ('obj-b', 20), ('obj-a', 10)",
       "obj-a:10,obj-b:20"},
      {"pending import",
       "DELETE FROM unconfirmed;"
       "INSERT INTO pending_rows (node_id, import_id) VALUES ('n', 'imp')",
       ""},
  };
  std::uint64_t epoch = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old_node;
    {
      auto store = open_store(static_cast<std::uint8_t>(epoch));
      old_node = must(store->vault().insert_node(node_request("only copy")));
      exec(*store, c.setup);
    }
    rotate_vault(epoch + 1, static_cast<std::uint8_t>(epoch), static_cast<std::uint8_t>(epoch + 1));
    auto store = open_store(static_cast<std::uint8_t>(epoch + 1));
    const std::string aside = dir + "/pending-epoch-" + std::to_string(epoch) + ".db";
    ASSERT_TRUE(exists(aside));
    EXPECT_EQ(scalar_at(aside, "SELECT COUNT(*) FROM nodes WHERE node_id = '" + old_node + "'"),
              "1");
    EXPECT_EQ(must(store->row_count()), 0u);
    EXPECT_TRUE(must(store->confirm_all_owed()));
    EXPECT_FALSE(exists(carry_path()));
    EXPECT_EQ(scalar(*store,
                     "SELECT group_concat(object_id || ':' || added_ms) FROM"
                     " (SELECT * FROM unconfirmed ORDER BY object_id)"),
              c.carried);
    ++epoch;
  }
}

// A store set aside earlier under the same epoch keeps its rows: the later one
// takes the next numbered name instead of replacing it.
TEST_F(StoreOpenTest, ResetNeverReplacesAnEarlierSetAsideStore) {
  std::string old_node;
  {
    auto store = open_store();
    old_node = must(store->vault().insert_node(node_request("only copy")));
    exec(*store, "INSERT INTO pending_rows (node_id, import_id) VALUES ('n', 'imp')");
  }
  const std::string earlier = dir + "/pending-epoch-1.db";
  const std::string earlier_bytes = "an earlier set-aside store";
  write_file(earlier, earlier_bytes);
  rotate_vault(2, 1, 2);
  auto store = open_store(2);
  EXPECT_TRUE(read_file(earlier) == earlier_bytes);
  const std::string aside = dir + "/pending-epoch-1-2.db";
  ASSERT_TRUE(exists(aside));
  EXPECT_EQ(scalar_at(aside, "SELECT COUNT(*) FROM nodes WHERE node_id = '" + old_node + "'"), "1");
}

TEST_F(StoreOpenTest, CarryFileIsMergedFirstOccurrenceWinning) {
  struct Case {
    const char* name;
    std::string carry;
    std::string expected;
  };
  const Case cases[] = {
      {"empty list still owes confirmation", "[]", ""},
      {"entries", R"([["s1",5],["s2",6],["s1",7]])", "s1:5,s2:6"},
      {"malformed reads as empty", R"([["s1","5"]])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto store = open_store();
      exec(*store, "DELETE FROM unconfirmed; DELETE FROM store_meta");
    }
    write_file(carry_path(), c.carry);
    auto store = open_store();
    EXPECT_TRUE(must(store->confirm_all_owed()));
    EXPECT_EQ(scalar(*store,
                     "SELECT group_concat(object_id || ':' || added_ms) FROM"
                     " (SELECT * FROM unconfirmed ORDER BY object_id)"),
              c.expected);
    EXPECT_FALSE(exists(carry_path()));
  }
}

TEST_F(StoreOpenTest, OldCarryEntriesFollowTheOldStoresRows) {
  {
    auto store = open_store();
    exec(*store, "INSERT INTO unconfirmed VALUES ('obj', 1)");
  }
  write_file(carry_path(), R"([["obj",99],["left",3]])");
  rotate_vault(2, 1, 2);
  auto store = open_store(2);
  EXPECT_EQ(scalar(*store,
                   "SELECT group_concat(object_id || ':' || added_ms) FROM"
                   " (SELECT * FROM unconfirmed ORDER BY object_id)"),
            "left:3,obj:1");
}

// Every failing step of the carry load is reported and rolled back; the
// carry file stays until a load commits.
TEST_F(StoreOpenTest, CarryLoadFaultSweep) {
  {
    auto store = open_store();
    exec(*store,
         "CREATE TABLE fault_counter (remaining INTEGER NOT NULL);"
         "INSERT INTO fault_counter VALUES (0);"
         "CREATE TRIGGER fault_unconfirmed BEFORE INSERT ON unconfirmed BEGIN"
         " UPDATE fault_counter SET remaining = remaining - 1;"
         " SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT remaining FROM fault_counter) = 0;"
         " END;"
         "CREATE TRIGGER fault_meta BEFORE INSERT ON store_meta BEGIN"
         " UPDATE fault_counter SET remaining = remaining - 1;"
         " SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT remaining FROM fault_counter) = 0;"
         " END;");
  }
  const std::string carry = R"([["a",1],["b",2],["c",3]])";
  int failures = 0;
  for (int n = 1; n < 20; ++n) {
    write_file(carry_path(), carry);
    {
      auto conn = must(sql::Connection::open(db));
      must(conn.exec("UPDATE fault_counter SET remaining = " + std::to_string(n)));
    }
    auto r = ResidencyStore::open(vault_path, key_of(1), "device-1");
    if (r) {
      EXPECT_EQ(scalar(**r, "SELECT COUNT(*) FROM unconfirmed"), "3");
      EXPECT_TRUE(must((*r)->confirm_all_owed()));
      EXPECT_FALSE(exists(carry_path()));
      break;
    }
    ++failures;
    EXPECT_ERROR(r, VaultErrorKind::Sqlite, "SQLite error: injected fault");
    EXPECT_EQ(read_file(carry_path()), carry);
    EXPECT_EQ(scalar_at(db, "SELECT COUNT(*) FROM unconfirmed"), "0");
    EXPECT_EQ(scalar_at(db, "SELECT COUNT(*) FROM store_meta"), "0");
  }
  EXPECT_EQ(failures, 4);
}

TEST_F(StoreOpenTest, SweepRemovesOnlyTemporaryNames) {
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  for (const char* name : {".tmp-", ".tmp-x-0123", ".tmp", "confirm-carry.json.tmp", "keep"}) {
    write_file(dir + "/" + name, "x");
  }
  EXPECT_EQ(sweep_temp_files(dir), 2u);
  EXPECT_FALSE(exists(dir + "/.tmp-"));
  EXPECT_TRUE(exists(dir + "/.tmp"));
  EXPECT_TRUE(exists(dir + "/confirm-carry.json.tmp"));
  EXPECT_EQ(sweep_temp_files(tmp.file("no-such-dir")), 0u);
}

TEST_F(StoreOpenTest, TempFileIsExclusivePrivateAndRemovedWithCompanions) {
  auto store = open_store();
  std::string path;
  {
    ASSERT_OK_AND_ASSIGN(TempFile temp, store->temp_file("rehome"));
    path = temp.path();
    EXPECT_TRUE(path.starts_with(dir + "/.tmp-rehome-"));
    EXPECT_EQ(path.size(), (dir + "/.tmp-rehome-").size() + 32);
    ASSERT_OK_AND_ASSIGN(const int fd, temp.create());
    ::close(fd);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_ERROR(temp.create(), VaultErrorKind::InvalidInput,
                 "Invalid input: history store temp file: entity already exists");
    write_file(path + "-wal", "w");
    write_file(path + "-journal", "j");
  }
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + "-wal"));
  EXPECT_FALSE(exists(path + "-journal"));
}

TEST_F(StoreOpenTest, RowReads) {
  auto store = open_store();
  auto keyed = node_request("keyed");
  keyed.dedup_key = "signal:k:1";
  const std::string a = must(store->vault().insert_node(std::move(keyed)));
  const std::string b = must(store->vault().insert_node(node_request("plain")));
  EXPECT_TRUE(must(store->contains(a)));
  EXPECT_FALSE(must(store->contains("absent")));
  EXPECT_EQ(must(store->row_count()), 2u);
  EXPECT_EQ(must(store->node_ids()), (std::set<std::string>{a, b}));
  EXPECT_EQ(must(store->resident_of({a, "absent", b})), (std::set<std::string>{a, b}));
  EXPECT_TRUE(must(store->row_dedup_key(a)).has_value());
  EXPECT_EQ(must(store->row_dedup_key(b)), std::nullopt);
  EXPECT_EQ(must(store->row_dedup_key("absent")), std::nullopt);
  ASSERT_OK_AND_ASSIGN(auto head, store->row_head(a));
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->first,
            scalar(*store, "SELECT payload_hash FROM nodes WHERE node_id = '" + a + "'"));
  EXPECT_GT(head->second, 16u);
  EXPECT_EQ(must(store->row_head("absent")), std::nullopt);

  qm_vault_core::InsertEdgeRequest first{.from_node_id = a, .to_node_id = b};
  first.asserted_time = 5;
  first.weight = 0.5;
  qm_vault_core::InsertEdgeRequest second{.from_node_id = b, .to_node_id = b};
  const std::string e1 = must(store->vault().insert_edge(first));
  const std::string e2 = must(store->vault().insert_edge(second));
  ASSERT_OK_AND_ASSIGN(auto edges, store->edges_to(b));
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].edge_id, e1);
  EXPECT_EQ(edges[0].asserted_time, 5);
  EXPECT_EQ(edges[0].weight, 0.5);
  EXPECT_EQ(edges[0].confidence, std::nullopt);
  EXPECT_EQ(edges[1].edge_id, e2);
  EXPECT_EQ(edges[1].asserted_time, std::nullopt);
  EXPECT_EQ(must(store->edges_from(a)).size(), 1u);
}

TEST_F(StoreOpenTest, RekeyResealsOrRevertsAndOwesConfirmation) {
  auto store = open_store();
  const std::string id = must(store->vault().insert_node(node_request("sealed")));
  must(store->rekey(key_of(2), 2));
  EXPECT_EQ(store->key_epoch(), 2u);
  EXPECT_TRUE(must(store->confirm_all_owed()));
  exec(*store, "DELETE FROM store_meta");
  // One below the current epoch: the rotation is undone.
  must(store->rekey(key_of(1), 1));
  EXPECT_EQ(store->key_epoch(), 1u);
  EXPECT_TRUE(must(store->confirm_all_owed()));
  ASSERT_OK_AND_ASSIGN(auto node, store->get_node(id));
  ASSERT_TRUE(node.has_value());
  // A rotation that the vault refuses changes nothing.
  exec(*store, "DELETE FROM store_meta");
  EXPECT_FALSE(store->rekey(key_of(3), 7).has_value());
  EXPECT_EQ(store->key_epoch(), 1u);
  EXPECT_FALSE(must(store->confirm_all_owed()));
  // A query that fails is reported, not read as "nothing owed".
  exec(*store, "DROP TABLE store_meta");
  EXPECT_ERROR_KIND(store->confirm_all_owed(), VaultErrorKind::Sqlite);
}

}  // namespace
}  // namespace qm_vault::testing
