// Failure sweeps and crashes: every write of the store is run with a failure
// injected at its 1st, 2nd, ... step (a crypto call of the backend, or a
// statement refused by SQLite) until it succeeds. Each failed run must return
// a listed error and leave every row exactly as it was. A last group kills a
// child process in the middle of a write and checks what a reopen finds.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

// Every row of the store's four tables, in a canonical text form.
std::string dump(sql::Connection& conn) {
  std::string out;
  for (const char* table : {"nodes", "edges", "envelopes", "vault_state"}) {
    auto stmt = conn.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    if (!stmt) throw std::runtime_error(stmt.error().detail);
    out += table;
    out += ":\n";
    while (*stmt->step() == sql::Statement::Step::row) {
      for (int i = 0; i < stmt->column_count(); ++i) {
        switch (stmt->column_type(i)) {
          case sql::ColumnType::null:
            out += "NULL";
            break;
          case sql::ColumnType::blob:
            out += "x" + qm_base::hex_encode(stmt->column_blob(i));
            break;
          default:
            out += stmt->column_text(i);
        }
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

std::string dump(VaultCore& core) { return dump(raw(core)); }

Json retraction(const std::string& status) {
  return Json::object({{"record_kind", "retraction"}, {"new_status", status}});
}

// Triggers that make the Nth row change (insert, update or delete on any of
// the store's tables) fail. Counting lives in a table of its own, so a
// rolled-back run also rolls its count back; each run sets it afresh.
void install_statement_faults(VaultCore& core) {
  exec(core,
       "CREATE TABLE fault_counter (remaining INTEGER NOT NULL); "
       "INSERT INTO fault_counter VALUES (0);");
  for (const char* table : {"nodes", "edges", "envelopes", "vault_state"}) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      exec(core, std::string("CREATE TRIGGER fault_") + table + "_" + op + " BEFORE " + op +
                     " ON " + table +
                     " BEGIN UPDATE fault_counter SET remaining = remaining - 1;"
                     " SELECT RAISE(ABORT, 'injected fault')"
                     " WHERE (SELECT remaining FROM fault_counter) = 0; END;");
    }
  }
}

void arm_statement_fault(VaultCore& core, int n) {
  exec(core, "UPDATE fault_counter SET remaining = " + std::to_string(n));
}

class VaultFaultTest : public ::testing::Test {
 protected:
  std::shared_ptr<FailingBackend> backend = std::make_shared<FailingBackend>();
  TempDir dir;
  std::string path = dir.file("v.db");
  VaultCore core = *VaultCore::open(path, backend, key_of(1), "d");
  std::vector<std::string> ids;

  // A vault with a few nodes, an edge, a legacy dedup key and no dedup secret,
  // so that writes run their longest paths.
  void populate() {
    for (int i = 0; i < 4; ++i) {
      ids.push_back(must(core.insert_node(node_request("Claim", Json::object({{"i", i}})))));
    }
    InsertEdgeRequest edge;
    edge.from_node_id = ids[0];
    edge.to_node_id = ids[1];
    ASSERT_TRUE(core.insert_edge(edge));
    exec(core, "UPDATE nodes SET dedup_key = 'legacy' WHERE node_id = '" + ids[2] + "'");
  }

  // Runs `op` with a failure at step 1, 2, ... until it succeeds. Each failed
  // run must give one of `allowed` and change nothing; `arm(n)` injects.
  void sweep(const std::function<bool(VaultError::Kind*)>& op, const std::function<void(int)>& arm,
             std::initializer_list<VaultError::Kind> allowed) {
    for (int n = 1; n < 500; ++n) {
      const std::string before = dump(core);
      arm(n);
      VaultError::Kind kind{};
      const bool ok = op(&kind);
      arm(0);
      if (ok) {
        EXPECT_GT(n, 1) << "no failure was ever injected";
        EXPECT_NE(dump(core), before);
        return;
      }
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), kind), allowed.end())
          << "step " << n << ": unexpected error kind " << static_cast<int>(kind);
      ASSERT_EQ(dump(core), before) << "a failure at step " << n << " left rows behind";
      EXPECT_EQ(scalar(core, "PRAGMA foreign_keys"), "1");
      EXPECT_TRUE(core.validate_vmk()) << "step " << n;
    }
    FAIL() << "the operation never succeeded";
  }

  void backend_sweep(const std::function<bool(VaultError::Kind*)>& op) {
    sweep(op,
          [this](int n) {
            backend->calls = 0;
            backend->fail_at = n;
          },
          {VaultError::Kind::Crypto, VaultError::Kind::VmkMismatch});
  }

  void statement_sweep(const std::function<bool(VaultError::Kind*)>& op) {
    install_statement_faults(core);
    sweep(op, [this](int n) { arm_statement_fault(core, n); }, {VaultError::Kind::Sqlite});
  }

  template <class R>
  static bool check(const VaultResult<R>& result, VaultError::Kind* kind) {
    if (!result) *kind = result.error().kind;
    return result.has_value();
  }

  // The writes swept below, each run on a freshly populated vault.
  std::function<bool(VaultError::Kind*)> insert_with_new_secret() {
    return [this](VaultError::Kind* k) {
      return check(core.insert_node(node_request("Claim", Json::object({{"new", 1}}), "fresh")), k);
    };
  }
  std::function<bool(VaultError::Kind*)> retract() {
    return [this](VaultError::Kind* k) {
      return check(core.record_retraction(ids[3], "merged", retraction("merged"), "dev",
                                          WrappedVMK::placeholder()),
                   k);
    };
  }
  std::function<bool(VaultError::Kind*)> retract_absent() {
    return [this](VaultError::Kind* k) {
      return check(core.record_retraction_of_absent("outside", "merged", retraction("merged"), {},
                                                    WrappedVMK::placeholder()),
                   k);
    };
  }
  std::function<bool(VaultError::Kind*)> rotate() {
    return [this](VaultError::Kind* k) { return check(core.reencrypt_under(key_of(2), 2), k); };
  }
};

TEST_F(VaultFaultTest, CryptoFailuresDuringAnInsertLeaveNothing) {
  populate();
  backend_sweep(insert_with_new_secret());
  EXPECT_TRUE(must(core.get_node_by_dedup_key("fresh")));
  EXPECT_EQ(scalar(core, "SELECT dedup_key FROM nodes WHERE node_id = '" + ids[2] + "'"),
            must(core.dedup_digest("legacy")));
}

TEST_F(VaultFaultTest, CryptoFailuresDuringARetractionLeaveNothing) {
  populate();
  backend_sweep(retract());
  EXPECT_EQ((must(core.get_node(ids[3])))->status, "merged");
}

TEST_F(VaultFaultTest, CryptoFailuresDuringARotationLeaveTheOldVault) {
  populate();
  backend_sweep(rotate());
  EXPECT_EQ(must(core.key_epoch()), 2u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ((must(core.get_node(ids[i])))->payload, Json::object({{"i", i}}));
  EXPECT_EQ(must(core.dedup_digest("legacy")),
            scalar(core, "SELECT dedup_key FROM nodes WHERE node_id = '" + ids[2] + "'"));
}

TEST_F(VaultFaultTest, RefusedStatementsDuringAnInsertLeaveNothing) {
  populate();
  statement_sweep(insert_with_new_secret());
}

TEST_F(VaultFaultTest, RefusedStatementsDuringRecordWritesLeaveNothing) {
  populate();
  statement_sweep(retract());
  sweep(retract_absent(), [this](int n) { arm_statement_fault(core, n); },
        {VaultError::Kind::Sqlite});
  EXPECT_EQ(must(core.absent_target_status("outside")), "merged");
  sweep(
      [this](VaultError::Kind* k) {
        return check(
            core.record_reinstatement(ids[3], Json::object({{"record_kind", "reinstatement"}}), {},
                                      WrappedVMK::placeholder()),
            k);
      },
      [this](int n) { arm_statement_fault(core, n); }, {VaultError::Kind::Sqlite});
  EXPECT_EQ((must(core.get_node(ids[3])))->status, "active");
}

TEST_F(VaultFaultTest, RefusedStatementsDuringARotationLeaveTheOldVault) {
  populate();
  statement_sweep(rotate());
  EXPECT_EQ(must(core.key_epoch()), 2u);
  EXPECT_EQ((must(core.get_node(ids[0])))->payload, Json::object({{"i", 0}}));
}

TEST_F(VaultFaultTest, RefusedStatementsDuringMaintenanceLeaveNothing) {
  populate();
  ASSERT_TRUE(core.insert_node(node_request("KgSnapshot", Json::object())));
  ASSERT_TRUE(core.supersede_node(ids[1], "superseded"));
  statement_sweep(
      [this](VaultError::Kind* k) { return check(core.rebuild_status_projection(), k); });
  sweep([this](VaultError::Kind* k) { return check(core.delete_derived_rows("KgSnapshot"), k); },
        [this](int n) { arm_statement_fault(core, n); }, {VaultError::Kind::Sqlite});
  EXPECT_EQ(scalar(core, "PRAGMA secure_delete"), "1");
}

// ---- failing reads ----

// Refuses, from the next statement on, every read of `table`.`column` (or, with
// no table, every SELECT statement) on the handle's connection, as a damaged
// page or an I/O error would make that read fail.
class ReadRefusal {
 public:
  ReadRefusal(VaultCore& core, std::string table, std::string column)
      : db_(raw(core).native_handle()), table_(std::move(table)), column_(std::move(column)) {
    sqlite3_set_authorizer(db_, &ReadRefusal::authorize, this);
  }
  ~ReadRefusal() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  ReadRefusal(const ReadRefusal&) = delete;
  ReadRefusal& operator=(const ReadRefusal&) = delete;

 private:
  static int authorize(void* self, int action, const char* first, const char* second, const char*,
                       const char*) {
    const auto* refusal = static_cast<const ReadRefusal*>(self);
    if (refusal->table_.empty()) return action == SQLITE_SELECT ? SQLITE_DENY : SQLITE_OK;
    const bool refused = action == SQLITE_READ && first != nullptr && second != nullptr &&
                         refusal->table_ == first && refusal->column_ == second;
    return refused ? SQLITE_DENY : SQLITE_OK;
  }
  sqlite3* db_;
  std::string table_;
  std::string column_;
};

TEST_F(VaultFaultTest, AFailingDuplicateProbeRefusesTheInsert) {
  ASSERT_TRUE(core.insert_node(node_request("Claim", Json::object(), "abc")));
  {
    ReadRefusal refusal(core, "nodes", "dedup_key");
    auto second = core.insert_node(node_request("Claim", Json::object(), "abc"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, VaultError::Kind::Sqlite);
  }
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes"), "1");
  EXPECT_ERROR_KIND(core.insert_node(node_request("Claim", Json::object(), "abc")),
                    VaultError::Kind::DuplicateDedupKey);
}

TEST_F(VaultFaultTest, AFailingExistenceTestIsNotAMissingNode) {
  populate();
  ASSERT_TRUE(core.supersede_node(ids[0], "corrected"));
  const std::string before = dump(core);
  {
    ReadRefusal refusal(core, "", "");
    // The update finds no active row; the test that tells "not active" from
    // "absent" then fails.
    auto superseded = core.supersede_node(ids[0], "merged");
    ASSERT_FALSE(superseded);
    EXPECT_EQ(superseded.error().kind, VaultError::Kind::Sqlite);
    auto retracted = core.record_retraction(ids[1], "merged", retraction("merged"), {},
                                            WrappedVMK::placeholder());
    ASSERT_FALSE(retracted);
    EXPECT_EQ(retracted.error().kind, VaultError::Kind::Sqlite);
  }
  EXPECT_EQ(dump(core), before);
}

TEST_F(VaultFaultTest, AFailingRevokedTargetLookupFailsTheRebuild) {
  populate();
  ASSERT_TRUE(core.record_retraction(ids[3], "merged", retraction("merged"), {},
                                     WrappedVMK::placeholder()));
  const std::string before = dump(core);
  {
    ReadRefusal refusal(core, "edges", "to_node_id");
    auto rebuilt = core.rebuild_status_projection();
    ASSERT_FALSE(rebuilt) << "a record was skipped and the rebuild reported success";
    EXPECT_EQ(rebuilt.error().kind, VaultError::Kind::Sqlite);
  }
  EXPECT_EQ(dump(core), before);
  EXPECT_EQ((must(core.get_node(ids[3])))->status, "merged");
}

// ---- crashes ----

// A backend that ends the process on its Nth sealing call, as a power cut
// or a kill would in the middle of a write.
class CrashingBackend final : public VaultCryptoBackend {
 public:
  explicit CrashingBackend(int crash_at) : crash_at_(crash_at) {}
  qm_base::SecretBytes generate_vmk() const override { return real_.generate_vmk(); }
  Bytes generate_random(std::size_t n) const override { return real_.generate_random(n); }
  qm_base::Result<Bytes, VaultCryptoError> encrypt_aead(ByteView p, ByteView k, ByteView n,
                                                        ByteView a) const override {
    if (++calls_ == crash_at_) _exit(0);
    return real_.encrypt_aead(p, k, n, a);
  }
  qm_base::Result<qm_base::SecretBytes, VaultCryptoError> decrypt_aead(ByteView c, ByteView k,
                                                                       ByteView n,
                                                                       ByteView a) const override {
    return real_.decrypt_aead(c, k, n, a);
  }
  qm_base::Result<qm_base::SecretBytes, VaultCryptoError> derive_key_argon2id(
      ByteView p, ByteView s) const override {
    return real_.derive_key_argon2id(p, s);
  }

 private:
  int crash_at_;
  mutable int calls_ = 0;
  ChaChaVaultCryptoBackend real_;
};

// Runs `work` in a child process that dies at the backend's Nth sealing
// call. Returns once the child is gone.
void run_and_crash(const std::string& path, int crash_at,
                   const std::function<void(VaultCore&)>& work) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto child = VaultCore::open(path, std::make_shared<CrashingBackend>(crash_at), key_of(1), "d");
    if (child) work(*child);
    _exit(3);  // the crash point was not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not crash where asked";
}

TEST(VaultCrashTest, ACrashMidRotationLeavesTheVaultWhollyUnderTheOldKey) {
  TempDir dir;
  const std::string path = dir.file("v.db");
  auto backend = std::make_shared<ChaChaVaultCryptoBackend>();
  std::string before;
  std::vector<std::string> ids;
  {
    auto core = VaultCore::open(path, backend, key_of(1), "d");
    ASSERT_TRUE(core);
    for (int i = 0; i < 300; ++i) {
      ids.push_back(must(core->insert_node(
          node_request("Claim", Json::object({{"i", i}}), "k" + std::to_string(i)))));
    }
    before = dump(*core);
  }
  // Crash after 1, after 280 (a second page) and at the last row re-sealed.
  for (int crash_at : {1, 280, 300}) {
    run_and_crash(path, crash_at, [](VaultCore& c) { (void)c.reencrypt_under(key_of(2), 2); });
    auto core = VaultCore::open(path, backend, key_of(1), "d");
    ASSERT_TRUE(core);
    EXPECT_EQ(dump(*core), before) << "crash at " << crash_at;
    EXPECT_TRUE(core->validate_vmk());
    EXPECT_EQ(must(core->key_epoch()), 1u);
    EXPECT_EQ((must(core->get_node(ids[150])))->payload, Json::object({{"i", 150}}));
  }
  // The same rotation completes once nothing interrupts it.
  auto core = VaultCore::open(path, backend, key_of(1), "d");
  ASSERT_TRUE(core->reencrypt_under(key_of(2), 2));
}

TEST(VaultCrashTest, ACrashMidInsertLeavesNoPartialNode) {
  TempDir dir;
  const std::string path = dir.file("v.db");
  auto backend = std::make_shared<ChaChaVaultCryptoBackend>();
  std::string before;
  {
    auto core = VaultCore::open(path, backend, key_of(1), "d");
    ASSERT_TRUE(core->insert_node(node_request("Claim", Json::object({{"kept", true}}))));
    before = dump(*core);
  }
  // Sealing call 2 is the dedup secret, written after the payload was sealed
  // and inside the insert's transaction.
  run_and_crash(path, 2, [](VaultCore& c) {
    (void)c.insert_node(node_request("Claim", Json::object({{"lost", true}}), "k"));
  });
  auto core = VaultCore::open(path, backend, key_of(1), "d");
  ASSERT_TRUE(core);
  EXPECT_EQ(dump(*core), before);
  ASSERT_TRUE(core->insert_node(node_request("Claim", Json::object(), "k")));
}

}  // namespace
}  // namespace qm_vault_core::testing
