// Read views: one read transaction across many reads, never stale against the
// handle's own operations, never in a writer's way.
#include <chrono>

#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

class ReadViewTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  TempDir dir;
  std::string path = (dir.path() / "vault.db").string();
  VaultCore core = *VaultCore::open(path, backend, key_of(1), "device-1");

  std::string insert(VaultCore& into, const std::string& type = "Observation") {
    return must(into.insert_node(node_request(type, Json::object({{"v", 1}}))));
  }
  // Whether a TRUNCATE checkpoint on the handle's connection finds a reader in
  // its way (asked without waiting).
  bool checkpoint_blocked() {
    EXPECT_TRUE(raw(core).set_busy_timeout(std::chrono::milliseconds(0)).has_value());
    const bool busy = scalar(core, "PRAGMA wal_checkpoint(TRUNCATE)") == "1";
    EXPECT_TRUE(raw(core).set_busy_timeout(std::chrono::milliseconds(5000)).has_value());
    return busy;
  }
};

TEST_F(ReadViewTest, SeesEveryWriteOfItsOwnHandle) {
  const std::string a = insert(core);
  ReadView view = core.read_view();
  ASSERT_OK_AND_ASSIGN(auto first, core.get_node(a, view));
  ASSERT_TRUE(first.has_value());
  // Written after the view's transaction started: the next read starts anew.
  const std::string b = insert(core);
  InsertEdgeRequest edge;
  edge.from_node_id = b;
  edge.to_node_id = a;
  edge.edge_type = EdgeType::Revokes;
  ASSERT_OK(core.insert_edge(edge));
  ASSERT_OK_AND_ASSIGN(auto second, core.get_node(b, view));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->node_id, b);
  ASSERT_OK_AND_ASSIGN(auto into, core.edges_into(a, EdgeType::Revokes, view));
  ASSERT_EQ(into.size(), 1U);
  EXPECT_EQ(into[0].from_node_id, b);
  ASSERT_OK(core.supersede_node(a, "superseded"));
  ASSERT_OK_AND_ASSIGN(auto replaced, core.get_node(a, view));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->status, "superseded");
}

TEST_F(ReadViewTest, KeepsOneSnapshotUntilTheHandleActs) {
  const std::string a = insert(core);
  ReadView view = core.read_view();
  ASSERT_OK(core.get_node(a, view));
  // Another handle on the file writes: the view's transaction predates it.
  VaultCore other = *VaultCore::open(path, backend, key_of(1), "device-1");
  const std::string c = insert(other);
  ASSERT_OK_AND_ASSIGN(auto in_view, core.get_node(c, view));
  EXPECT_FALSE(in_view.has_value());
  // Any operation of the handle (here a plain read) starts it anew.
  ASSERT_OK_AND_ASSIGN(auto plain, core.get_node(c));
  EXPECT_TRUE(plain.has_value());
  ASSERT_OK_AND_ASSIGN(auto after, core.get_node(c, view));
  EXPECT_TRUE(after.has_value());
}

TEST_F(ReadViewTest, HoldsItsTransactionOnlyWhileItLives) {
  const std::string a = insert(core);
  {
    ReadView view = core.read_view();
    EXPECT_FALSE(checkpoint_blocked());  // nothing read yet: no transaction
    ASSERT_OK(core.get_node(a, view));
    insert(core);  // writes go on beside the open view
    ReadView moved = std::move(view);
    ASSERT_OK(core.get_node(a, moved));
    EXPECT_TRUE(checkpoint_blocked());
  }
  EXPECT_FALSE(checkpoint_blocked());
}

TEST_F(ReadViewTest, FileRewriteDoesNotWaitForOpenViews) {
  const std::string a = insert(core);
  insert(core, "KgSnapshot");
  ReadView view = core.read_view();
  ASSERT_OK(core.get_node(a, view));
  ASSERT_OK(core.delete_derived_rows("KgSnapshot"));
  ASSERT_OK(core.get_node(a, view));  // the view holds a snapshot again
  const auto started = std::chrono::steady_clock::now();
  ASSERT_OK_AND_ASSIGN(const bool rewritten, core.rewrite_file_if_pending());
  EXPECT_TRUE(rewritten);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(checkpoint_blocked());
  ASSERT_OK_AND_ASSIGN(auto still, core.get_node(a, view));
  EXPECT_TRUE(still.has_value());
}

TEST_F(ReadViewTest, ViewsWithoutAConnectionReadPlainly) {
  VaultCore memory = *VaultCore::open_in_memory(backend, key_of(1), "device-1");
  const std::string m = insert(memory);
  const std::string a = insert(core);
  ReadView memory_view = memory.read_view();
  ReadView empty;
  ReadView moved_from = core.read_view();
  ReadView taken = std::move(moved_from);
  for (auto [handle, id, view] :
       {std::tuple{&memory, m, &memory_view}, std::tuple{&core, a, &empty},
        std::tuple{&core, a, &moved_from}}) {
    ASSERT_OK_AND_ASSIGN(auto found, handle->get_node(id, *view));
    EXPECT_TRUE(found.has_value()) << id;
  }
  EXPECT_THROW((void)memory.get_node(m, taken), qm_base::ProgrammingError);
}

TEST_F(ReadViewTest, AFailedReadLeavesNoTransactionBehind) {
  auto failing = std::make_shared<FailingBackend>();
  VaultCore handle = *VaultCore::open(path, failing, key_of(1), "device-1");
  const std::string a = insert(handle);
  ReadView view = handle.read_view();
  failing->fail_at = failing->calls + 1;
  EXPECT_ERROR_KIND(handle.get_node(a, view), VaultErrorKind::Crypto);
  EXPECT_FALSE(checkpoint_blocked());
  ASSERT_OK_AND_ASSIGN(auto found, handle.get_node(a, view));
  EXPECT_TRUE(found.has_value());
}

}  // namespace
}  // namespace qm_vault_core::testing
