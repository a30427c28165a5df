// Residency and eviction: use times, rule pins, the stale age, the byte
// budget walk, holds, and the rows that must never be evicted.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kNow = 400 * kDayMs;

class ResidencyTest : public StoreTest {
 protected:
  // A resident row with a sealed payload of `size` bytes, fetched from a
  // confirmed segment.
  void row(const std::string& id, std::int64_t size, std::int64_t last_used,
           const std::string& reason = "fetched", int pinned = 0) {
    exec(*store,
         "INSERT INTO nodes (node_id, node_type, node_class, ring, payload_encrypted,"
         " payload_hash, created_at, schema_version) VALUES ('" +
             id + "', 'Signal', 'Signal', 'R1', zeroblob(" + std::to_string(size) +
             "), 'h', 0, '0.1');"
             "INSERT INTO residency VALUES ('" +
             id + "', '" + reason + "', " + std::to_string(last_used) + ", " +
             std::to_string(pinned) + ");");
    must(store->record_row_segments("seg", {id}));
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& id : must(store->node_ids())) out.push_back(id);
    return out;
  }
};

TEST_F(ResidencyTest, BudgetWalkEvictsLeastRecentlyUsedFirst) {
  // Sizes 10, 20, 30 oldest first, budget 35: 60 > 35, the 10-byte row goes
  // (50 > 35), the 20-byte row goes (30 <= 35), the 30-byte row stays.
  row("a", 10, kNow - 3);
  row("b", 20, kNow - 2);
  row("c", 30, kNow - 1);
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(kNow, 35));
  EXPECT_EQ(report, (EvictionReport{0, 2}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"c"}));
}

TEST_F(ResidencyTest, StaleAgeAndTies) {
  row("never", 5, 0);
  row("old", 5, kNow - 31 * kDayMs);
  row("recent", 5, kNow - 29 * kDayMs);
  row("tie-b", 5, kNow - 1);
  row("tie-a", 5, kNow - 1);
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(kNow, 10));
  // Stale: never and old. Keepers recent, tie-a, tie-b (15 bytes): the
  // oldest (recent) goes, then 10 <= 10.
  EXPECT_EQ(report, (EvictionReport{2, 1}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"tie-a", "tie-b"}));
  ASSERT_OK_AND_ASSIGN(report, store->evict(kNow, 5));
  EXPECT_EQ(report, (EvictionReport{0, 1}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"tie-b"}));
}

TEST_F(ResidencyTest, PinnedPendingAndUnconfirmedRowsAreNeverEvicted) {
  row("pinned", 5, 0, "rule", 1);
  row("pending", 5, 0, "pending", 0);
  row("unconfirmed", 5, 0);
  must(store->record_row_segments("seg-new", {"unconfirmed"}));
  row("missing", 5, 0);
  must(store->record_row_segments("seg-gone", {"missing"}));
  exec(*store,
       "INSERT INTO unconfirmed VALUES ('seg-new', 1);"
       "INSERT INTO missing_segments VALUES ('seg-gone', 1, 0);");
  // Settled by an import but not uploaded: no segment recorded.
  exec(*store,
       "INSERT INTO nodes (node_id, node_type, node_class, ring, payload_encrypted,"
       " payload_hash, created_at, schema_version) VALUES ('settled', 'Signal',"
       " 'Signal', 'R1', zeroblob(5), 'h', 0, '0.1');"
       "INSERT INTO residency VALUES ('settled', 'rule', 0, 0);"
       "INSERT INTO residency VALUES ('no-node', 'fetched', 0, 0);");
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(kNow, 0));
  EXPECT_EQ(report, (EvictionReport{1, 0}));  // the bare residency row only
  EXPECT_EQ(ids(),
            (std::vector<std::string>{"missing", "pending", "pinned", "settled", "unconfirmed"}));
  // Once confirmed, and found held again, they may go.
  exec(*store, "DELETE FROM unconfirmed; DELETE FROM missing_segments;");
  ASSERT_OK_AND_ASSIGN(report, store->evict(kNow, 0));
  EXPECT_EQ(report, (EvictionReport{2, 0}));
}

TEST_F(ResidencyTest, EvictionRemovesEveryEdgeOfAVictim) {
  row("gone", 5, 0);
  row("stays", 5, 0, "rule", 1);
  exec(*store,
       "INSERT INTO edges (edge_id, from_node_id, to_node_id, edge_type, created_at) VALUES"
       " ('e1', 'gone', 'stays', 'related_to', 0), ('e2', 'stays', 'gone', 'related_to', 0);");
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(kNow, 0));
  EXPECT_EQ(report, (EvictionReport{1, 0}));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM edges"), "0");
  EXPECT_FALSE(must(store->has_residency("gone")));
}

TEST_F(ResidencyTest, HoldsKeepEvictionAwayAcrossStoreObjects) {
  row("a", 5, 0);
  {
    EvictionHold hold = ResidencyStore::hold_eviction(store);
    ASSERT_OK_AND_ASSIGN(auto report, store->evict(kNow, 0));
    EXPECT_EQ(report, EvictionReport{});
    // A store object that replaces this one after a rotation shares the count.
    auto replacement = ResidencyStore::share_eviction_holds(
        must(ResidencyStore::open(vault_path, key_of(1), "device-1")), store->eviction_holds());
    ASSERT_OK_AND_ASSIGN(report, replacement->evict(kNow, 0));
    EXPECT_EQ(report, EvictionReport{});
    EXPECT_TRUE(must(store->contains("a")));
  }
  EXPECT_EQ(store->eviction_holds()->load(), 0u);
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(kNow, 0));
  EXPECT_EQ(report, (EvictionReport{1, 0}));
}

TEST_F(ResidencyTest, TouchPinsAndReads) {
  row("a", 5, 0, "fetched");
  row("b", 5, 0, "rule", 1);
  row("p", 5, 0, "pending", 1);
  must(store->touch({"a", "absent"}, 1000));
  EXPECT_EQ(must(store->residency("a")), (ResidencyRow{"a", "fetched", 1000, false}));
  EXPECT_EQ(must(store->residency("absent")), std::nullopt);
  EXPECT_EQ(must(store->recently_used(0)), (std::set<std::string>{"a"}));
  EXPECT_EQ(must(store->recently_used(1001)), (std::set<std::string>{}));
  must(store->set_rule_pins({"a", "absent"}));
  EXPECT_EQ(must(store->residency_rows()),
            (std::vector<ResidencyRow>{
                {"a", "rule", 1000, true}, {"b", "rule", 0, false}, {"p", "pending", 0, true}}));
  must(store->set_rule_pins({}));
  EXPECT_EQ(must(store->residency("a")), (ResidencyRow{"a", "rule", 1000, false}));
  EXPECT_EQ(must(store->residency("p")), (ResidencyRow{"p", "pending", 0, true}));
  EXPECT_FALSE(must(store->has_residency("absent")));
}

TEST_F(ResidencyTest, FaultSweeps) {
  for (const char* id : {"a", "b", "c"}) row(id, 10, kNow - 1);
  row("stale", 10, 0);
  EXPECT_GT(sweep_faults(*store, [&] { return store->set_rule_pins({"a", "b"}).has_value(); }), 0);
  EXPECT_GT(sweep_faults(*store, [&] { return store->evict(kNow, 5).has_value(); }), 0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace qm_vault::testing
