// Segment confirmation, missing and held segments, and download checks.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

using SegmentLedgerTest = StoreTest;

TEST_F(SegmentLedgerTest, UnconfirmedUploads) {
  must(store->add_unconfirmed({"b", "a"}, 10));
  must(store->add_unconfirmed({"a", "c"}, 20));
  EXPECT_EQ(must(store->unconfirmed_since()),
            (std::vector<std::pair<std::string, std::int64_t>>{{"a", 10}, {"b", 10}, {"c", 20}}));
  must(store->remove_unconfirmed({"b", "not-listed"}));
  EXPECT_EQ(must(store->unconfirmed()), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(must(store->confirm_all_owed()));
  must(store->rekey(key_of(2), 2));
  EXPECT_TRUE(must(store->confirm_all_owed()));
  must(store->clear_confirm_all());
  EXPECT_FALSE(must(store->confirm_all_owed()));
  EXPECT_GT(sweep_faults(*store,
                         [&] {
                           return store->add_unconfirmed({"x", "y"}, 1).has_value();
                         }),
            0);
}

TEST_F(SegmentLedgerTest, AbsenceIsConfirmedOnlyByALaterReport) {
  EXPECT_FALSE(must(store->note_segment_not_found("s", 1000, 900)));
  EXPECT_FALSE(must(store->note_segment_not_found("s", 1500, 1000)));  // strictly earlier only
  EXPECT_EQ(must(store->missing_segments()), (std::set<std::string>{}));
  EXPECT_TRUE(must(store->note_segment_not_found("s", 2000, 1500)));
  EXPECT_EQ(must(store->missing_segments()), (std::set<std::string>{"s"}));
  EXPECT_EQ(scalar(*store, "SELECT since_ms FROM missing_segments"), "1000");

  must(store->note_segment_held("s", 3000));
  EXPECT_EQ(must(store->missing_segments()), (std::set<std::string>{}));
  EXPECT_EQ(must(store->held_segments()), (std::set<std::string>{"s"}));
  must(store->mark_segment_missing("s", 4000));
  EXPECT_EQ(must(store->held_segments()), (std::set<std::string>{}));
  EXPECT_EQ(must(store->missing_segments()), (std::set<std::string>{"s"}));

  EXPECT_FALSE(must(store->note_segment_not_found("t", 5000, 0)));
  must(store->mark_segment_missing("t", 6000));
  EXPECT_EQ(scalar(*store,
                   "SELECT since_ms || ':' || confirmed FROM missing_segments"
                   " WHERE object_id = 't'"),
            "5000:1");
  must(store->clear_segment_missing("t"));
  EXPECT_EQ(must(store->missing_segments()), (std::set<std::string>{"s"}));
}

TEST_F(SegmentLedgerTest, DownloadChecksDueOldestFirst) {
  const std::int64_t now = 100 * kDayMs;
  must(store->note_download_checked("B", now - 8 * kDayMs));
  must(store->note_download_checked("C", now - 1 * kDayMs));
  must(store->note_download_checked("E", now - 8 * kDayMs));
  const std::int64_t cutoff = now - 7 * kDayMs;
  EXPECT_EQ(must(store->download_checks_due({"C", "E", "B", "A"}, cutoff, 8)),
            (std::vector<std::string>{"A", "B", "E"}));
  EXPECT_EQ(must(store->download_checks_due({"C", "B", "A"}, cutoff, 1)),
            (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace qm_vault::testing
