// The history status overlay and its cache, over a real vault file.
#include "qm_vault/history_status.h"

#include <atomic>
#include <thread>

#include "history_union/union_test_util.h"

namespace qm_vault::testing {
namespace {

class HistoryStatusTest : public UnionFixture {
 protected:
  std::unique_ptr<StatusOverlayCache> cache = must(StatusOverlayCache::open(path));

  std::shared_ptr<const StatusOverlay> overlay() { return must(cache->get(*vault)); }
};

TEST_F(HistoryStatusTest, EmptyVaultGivesEmptyOverlay) {
  const auto o = overlay();
  EXPECT_TRUE(o->inactive().empty());
  EXPECT_EQ(o->status_of("any"), "active");
  EXPECT_TRUE(o->is_active("any"));
  EXPECT_FALSE(o->is_retired_with_import("any"));
}

TEST_F(HistoryStatusTest, StatusRecordsOfAbsentTargetsFoldInWriteOrder) {
  // Not one of the five: no entry.
  retract("r-bad", "superseded", "retracted");
  // Retracted, then reinstated: active again.
  retract("r-back", "disputed");
  reinstate("r-back");
  // Reinstated, then retracted again: the later retraction holds.
  retract("r-again", "merged");
  reinstate("r-again");
  retract("r-again", "redacted");
  // Two retractions: the later one decides.
  retract("r-twice", "corrected");
  retract("r-twice", "superseded");
  // A retraction of a vault node is not about a history row.
  const std::string live = vault_row("live");
  must(vault->record_retraction(
      live, "disputed", Json::object({{"record_kind", "retraction"}, {"new_status", "disputed"}}),
      "device-1", qm_vault_core::WrappedVMK::placeholder()));

  const auto o = overlay();
  EXPECT_EQ(o->status_of("r-bad"), "active");
  EXPECT_EQ(o->status_of("r-back"), "active");
  EXPECT_EQ(o->status_of("r-again"), "redacted");
  EXPECT_EQ(o->status_of("r-twice"), "superseded");
  EXPECT_EQ(o->status_of(live), "active");
  EXPECT_EQ(o->inactive().size(), 2U);
  for (const auto& [id, status] : o->inactive()) EXPECT_NE(status, "active") << id;
}

TEST_F(HistoryStatusTest, RetiredImportsGiveTheirStatus) {
  // Listed by a retired and by an active index: neither retired nor given
  // the index status, but its retraction still counts.
  index_node({"both", "only-retired", "retracted-and-retired"}, "superseded");
  index_node({"both"});
  retract("both", "disputed");
  retract("retracted-and-retired", "merged");
  // An index whose payload does not read lists nothing.
  const std::string broken = index_node({"unreadable"}, "superseded");
  {
    // Re-seal a payload that opens but does not read as an index record.
    // The simplest way: a "HistoryIndex" node written directly.
    qm_vault_core::InsertNodeRequest request = node_request("not an index");
    request.node_type = "HistoryIndex";
    request.status = "superseded";
    request.payload = Json::object({{"lines", Json::array({Json::object({{"node_id", "x"}})})}});
    must(vault->insert_node(std::move(request)));
  }
  (void)broken;

  const auto o = overlay();
  EXPECT_EQ(o->status_of("both"), "disputed");
  EXPECT_FALSE(o->is_retired_with_import("both"));
  EXPECT_EQ(o->status_of("only-retired"), "superseded");
  EXPECT_TRUE(o->is_retired_with_import("only-retired"));
  EXPECT_EQ(o->status_of("retracted-and-retired"), "superseded");
  EXPECT_EQ(o->status_of("x"), "active");
  EXPECT_FALSE(o->is_retired_with_import("x"));
}

// Of two retired imports listing a row, the newest index node decides:
// created_at first, then rowid, newest first.
TEST_F(HistoryStatusTest, NewestRetiredIndexDecides) {
  const std::string older_rowid = index_node({"row-a", "row-b"}, "superseded");
  const std::string newer_rowid = index_node({"row-a"}, "merged");
  const std::string tie_first = index_node({"row-b"}, "redacted");
  // row-a: the lower rowid was created later, so it decides.
  set_created_at(older_rowid, 2000);
  set_created_at(newer_rowid, 1000);
  // row-b: equal times, the higher rowid decides.
  set_created_at(tie_first, 2000);

  const auto o = overlay();
  EXPECT_EQ(o->status_of("row-a"), "superseded");
  EXPECT_EQ(o->status_of("row-b"), "redacted");
}

TEST_F(HistoryStatusTest, CacheFollowsCommittedWrites) {
  const auto first = overlay();
  EXPECT_EQ(overlay().get(), first.get());  // nothing written: same overlay

  // A write through the vault's own connection moves the data version.
  retract("gone", "disputed");
  const auto second = overlay();
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(second->status_of("gone"), "disputed");
  EXPECT_EQ(first->status_of("gone"), "active");  // handles keep their moment

  cache->invalidate();
  const auto third = overlay();
  EXPECT_NE(third.get(), second.get());
  EXPECT_EQ(third->status_of("gone"), "disputed");
}

TEST_F(HistoryStatusTest, FailedLoadRollsBackAndKeepsTheCache) {
  const auto before = overlay();
  const std::string record = retract("gone", "disputed");
  // The record's payload no longer opens: the load fails as a whole.
  vault_sql("UPDATE nodes SET payload_encrypted = zeroblob(64) WHERE node_id = '" + record + "'");
  EXPECT_ERROR_KIND(cache->get(*vault), VaultErrorKind::Crypto);
  // The read transaction did not stay open: once the record is gone, the
  // next get begins afresh and sees the newest data.
  vault_sql("DELETE FROM edges WHERE from_node_id = '" + record + "'");
  const auto after = overlay();
  EXPECT_NE(after.get(), before.get());
  EXPECT_EQ(after->status_of("gone"), "active");
}

// Readers on several threads share one cache while the vault is written.
TEST_F(HistoryStatusTest, SharedBetweenThreads) {
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  readers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (!cache->get(*vault)) ++failures;
      }
    });
  }
  for (int i = 0; i < 5; ++i) retract("row-" + std::to_string(i), "disputed");
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlay()->inactive().size(), 5U);
}

TEST_F(HistoryStatusTest, OpeningAMissingVaultFails) {
  EXPECT_ERROR_KIND(StatusOverlayCache::open(tmp.file("missing.db")), VaultErrorKind::Sqlite);
}

}  // namespace
}  // namespace qm_vault::testing
