// The daily roll-up on a real vault file: complete days only, days still to
// do found from what is stored, repeated runs counted as duplicates, and the
// back-fill's counters.
#include "qm_vault/rollup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::CivilDate;
using qm_base::Json;
using qm_vault_core::DecryptedNode;
using rollup::RollupReport;
using rollup::SummaryRevision;

CivilDate day(const char* text) { return *qm_base::parse_ymd(text); }

class Rollup : public testing::AdapterFixture {
 protected:
  // One reading of `kind` at the RFC 3339 time `t`; its node id.
  std::string reading(const char* kind, const char* t, double v) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Signal";
    request.node_class = "Signal";
    request.ring = "R1";
    request.schema_version = "0.1";
    request.payload = Json{{"signal_kind", kind},
                           {"time", {{"event_time", t}}},
                           {"payload", {{"values", Json::array({Json{{"t", t}, {"v", v}}})}}}};
    request.wrapped_vmk = placeholder_wrapped_vmk();
    auto id = vault().insert_node(std::move(request));
    EXPECT_OK(id);
    return id ? *id : std::string();
  }

  DecryptedNode node(const std::string& id) {
    auto found = vault().get_node(id);
    EXPECT_OK(found);
    return found && found->has_value() ? **found : DecryptedNode{};
  }

  // The stored summary of (kind, day), if any.
  std::optional<DailySummary> stored(const char* kind, const char* d) {
    auto node = vault().get_node_by_dedup_key(rollup::daily_summary_key(kind, day(d), 0));
    EXPECT_OK(node);
    if (!node || !node->has_value()) return std::nullopt;
    auto summary = qm_base::read_json_value<DailySummary>((*node)->payload.at("summary"));
    EXPECT_OK(summary);
    return summary ? std::optional<DailySummary>(*summary) : std::nullopt;
  }

  RollupReport run(const char* today, const std::vector<std::string>& domains = {}) {
    return rollup::run_daily_rollup(adapter(), domains, day(today), testing::kSubject);
  }
};

// Today is never summarised while readings still arrive; it is rolled up the
// next day with every reading it received.
TEST_F(Rollup, RollsUpCompleteDaysOnly) {
  reading("heart_rate", "2024-03-03T10:00:00Z", 60);
  reading("heart_rate", "2024-03-04T23:59:59.999Z", 70);
  reading("heart_rate", "2024-03-05T08:00:00Z", 80);

  const RollupReport first = run("2024-03-05");
  EXPECT_TRUE(first.failed.empty());
  EXPECT_EQ(first.start_date, day("2024-03-03"));
  EXPECT_EQ(first.end_date, day("2024-03-04"));
  EXPECT_EQ(first.inserted_count, 2u);
  EXPECT_FALSE(stored("heart_rate", "2024-03-05").has_value());
  ASSERT_TRUE(stored("heart_rate", "2024-03-04").has_value());
  EXPECT_EQ(stored("heart_rate", "2024-03-04")->avg, 70.0);

  // Nothing left to do the same day.
  const RollupReport again = run("2024-03-05");
  EXPECT_EQ(again.start_date, day("2024-03-05"));
  EXPECT_EQ(again.end_date, day("2024-03-04"));
  EXPECT_EQ(again.inserted_count + again.duplicate_skipped_count + again.no_events_count, 0u);

  // More readings arrive for 2024-03-05; the next day summarises all of them.
  reading("heart_rate", "2024-03-05T21:00:00Z", 90);
  const RollupReport next = run("2024-03-06");
  EXPECT_EQ(next.inserted_count, 1u);
  const auto full = stored("heart_rate", "2024-03-05");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->source_node_count, 2u);
  EXPECT_EQ(full->avg, 85.0);
}

// A day with readings but no summary is found even when later days are
// already summarised (readings imported afterwards).
TEST_F(Rollup, FindsDaysStillToDoFromWhatIsStored) {
  reading("steps", "2024-03-04T10:00:00Z", 1000);
  EXPECT_EQ(run("2024-03-05").inserted_count, 1u);
  reading("steps", "2024-03-01T10:00:00Z", 500);
  const RollupReport late = run("2024-03-05");
  EXPECT_EQ(late.start_date, day("2024-03-01"));
  EXPECT_EQ(late.inserted_count, 1u);
  EXPECT_EQ(late.duplicate_skipped_count, 1u);
  EXPECT_EQ(late.no_events_count, 2u);
  EXPECT_TRUE(stored("steps", "2024-03-01").has_value());
}

TEST_F(Rollup, RangeRunsCountDuplicatesAndMissingKinds) {
  reading("heart_rate", "2024-03-01T10:00:00Z", 60);
  reading("steps", "2024-03-02T10:00:00Z", 10);
  const std::vector<std::string> domains = {"steps", "heart_rate", "weight"};
  const RollupReport first = rollup::run_daily_rollup_from(adapter(), domains, day("2024-03-01"),
                                                           day("2024-03-02"), testing::kSubject);
  EXPECT_EQ(first.inserted_count, 2u);
  EXPECT_EQ(first.no_events_count, 4u);
  const RollupReport second = rollup::run_daily_rollup_from(adapter(), domains, day("2024-03-01"),
                                                            day("2024-03-02"), testing::kSubject);
  EXPECT_EQ(second.inserted_count, 0u);
  EXPECT_EQ(second.duplicate_skipped_count, 2u);

  // Without domains only the kinds that have readings count.
  const RollupReport any = rollup::run_daily_rollup_from(adapter(), {}, day("2024-03-01"),
                                                         day("2024-03-01"), testing::kSubject);
  EXPECT_EQ(any.duplicate_skipped_count, 1u);
  EXPECT_EQ(any.no_events_count, 1u);

  const RollupReport backwards = rollup::run_daily_rollup_from(
      adapter(), {}, day("2024-03-02"), day("2024-03-01"), testing::kSubject);
  EXPECT_EQ(backwards, (RollupReport{{}, day("2024-03-02"), day("2024-03-01"), 0, 0, 0}));
  EXPECT_EQ(rollup::latest_daily_summary_date(adapter()), day("2024-03-02"));
}

TEST_F(Rollup, SummaryNodeFields) {
  reading("heart_rate", "2024-03-01T10:00:00Z", 60);
  ASSERT_EQ(run("2024-03-02").inserted_count, 1u);
  ASSERT_OK_AND_ASSIGN(auto node,
                       vault().get_node_by_dedup_key("rollup:DailySummary:heart_rate:2024-03-01"));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->node_type, "Signal");
  EXPECT_EQ(node->node_class, "Signal");
  EXPECT_EQ(node->ring, "R1");
  EXPECT_EQ(node->schema_version, "v3");
  EXPECT_EQ(node->source_kind, "rollup");
  EXPECT_EQ(node->device_id, testing::kDevice);
  EXPECT_EQ(node->payload.size(), 3u);
  EXPECT_EQ(node->payload.at("time").at("event_time"), "2024-03-01T00:00:00Z");
  EXPECT_TRUE(is_daily_summary(node->payload));
  // A summary never rolls up into another summary.
  ASSERT_OK_AND_ASSIGN(auto groups, rollup::signals_by_day_and_kind(vault()));
  EXPECT_EQ(groups.size(), 1u);
}

TEST_F(Rollup, BackfillCountsCompleteDays) {
  EXPECT_EQ(rollup::backfill_last_n_days(adapter(), 0, day("2024-03-05"), testing::kSubject),
            rollup::BackfillReport{});
  reading("heart_rate", "2024-03-04T10:00:00Z", 60);
  reading("steps", "2024-03-04T10:00:00Z", 6);
  reading("steps", "2024-03-02T10:00:00Z", 6);
  reading("steps", "2024-03-05T10:00:00Z", 6);
  EXPECT_EQ(rollup::backfill_last_n_days(adapter(), 1, day("2024-03-05"), testing::kSubject),
            (rollup::BackfillReport{1, 2, 2, 0}));
  EXPECT_EQ(rollup::backfill_last_n_days(adapter(), 4, day("2024-03-05"), testing::kSubject),
            (rollup::BackfillReport{4, 1, 2, 2}));
  EXPECT_FALSE(stored("steps", "2024-03-05").has_value());
}

TEST_F(Rollup, RevisionsNumberVersionsAndRetireTheCurrentOne) {
  const std::string a = reading("steps", "2024-03-01T10:00:00Z", 100);
  ASSERT_EQ(rollup::run_daily_rollup_from(adapter(), {}, day("2024-03-01"), day("2024-03-01"),
                                          testing::kSubject)
                .inserted_count,
            1u);
  ASSERT_OK_AND_ASSIGN(auto first,
                       vault().get_node_by_dedup_key("rollup:DailySummary:steps:2024-03-01"));
  ASSERT_TRUE(first.has_value());

  // The day's reading is revised: a new node replaces it.
  const std::string b = reading("steps", "2024-03-01T12:00:00Z", 250);
  ASSERT_OK(vault().supersede_node(a, "superseded"));
  ASSERT_OK_AND_ASSIGN(DayIndex index, day_index::take_day_index(adapter()));
  const rollup::SummaryRevisionRequest request{node(b), "steps", {node(a)}, day("2024-03-01")};
  const rollup::SummaryRevisionRequest other{node(b), "steps", {}, day("2024-02-01")};
  bool asked = false;
  const VersionCheck system_retired = [&](const std::string&) -> qm_vault_core::VaultResult<bool> {
    asked = true;
    return true;
  };
  const auto outcomes = rollup::revise_daily_summaries(
      adapter(), {request, other}, index, testing::kSubject, "test_revision", system_retired);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].kind, SummaryRevision::Kind::Revised) << outcomes[0].error;
  EXPECT_EQ(outcomes[1].kind, SummaryRevision::Kind::NoSummary);
  ASSERT_TRUE(outcomes[0].new_node_id.has_value());
  ASSERT_OK_AND_ASSIGN(auto rev1,
                       vault().get_node_by_dedup_key("rollup:DailySummary:steps:2024-03-01:rev1"));
  ASSERT_TRUE(rev1.has_value());
  EXPECT_EQ(rev1->node_id, *outcomes[0].new_node_id);
  EXPECT_EQ(rev1->payload.at("extensions").at("revision"), 1);
  EXPECT_EQ(rev1->payload.at("extensions").at("revises"), first->node_id);
  EXPECT_EQ(rev1->payload.at("summary").at("avg"), 250.0);
  EXPECT_EQ(node(first->node_id).status, "superseded");
  EXPECT_NE(index.daily_summary_ids("steps", day("2024-03-01")), nullptr);

  // Nothing changed since: unchanged, nothing written.
  const auto count = node_count();
  auto again = rollup::revise_daily_summaries(adapter(), {request}, index, testing::kSubject,
                                              "test_revision", system_retired);
  EXPECT_EQ(again[0].kind, SummaryRevision::Kind::Unchanged);
  EXPECT_EQ(node_count(), count);

  // The person withdrew the current version: left alone.
  ASSERT_OK(vault().supersede_node(rev1->node_id, "redacted"));
  const VersionCheck withdrawn = [](const std::string&) -> qm_vault_core::VaultResult<bool> {
    return false;
  };
  auto left = rollup::revise_daily_summaries(adapter(), {request}, index, testing::kSubject,
                                             "test_revision", withdrawn);
  EXPECT_EQ(left[0].kind, SummaryRevision::Kind::Withdrawn);
  EXPECT_EQ(node_count(), count);

  // Retired by the system: a new version is inserted beside, numbered next.
  auto restored = rollup::revise_daily_summaries(adapter(), {request}, index, testing::kSubject,
                                                 "test_revision", system_retired);
  EXPECT_EQ(restored[0].kind, SummaryRevision::Kind::Inserted) << restored[0].error;
  EXPECT_TRUE(asked);
  ASSERT_OK_AND_ASSIGN(auto rev2,
                       vault().get_node_by_dedup_key("rollup:DailySummary:steps:2024-03-01:rev2"));
  ASSERT_TRUE(rev2.has_value());
  EXPECT_EQ(rev2->payload.at("extensions").at("revises"), rev1->node_id);
}

TEST_F(Rollup, ReplaceVersionReportsAnEarlierVersionNotFound) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Signal";
  request.node_class = "Signal";
  request.ring = "R1";
  request.schema_version = "v3";
  request.payload = Json{{"signal_kind", "daily_summary"}};
  request.wrapped_vmk = placeholder_wrapped_vmk();
  auto replaced = rollup::replace_version(adapter(), request, "missing-id", "r", testing::kSubject);
  EXPECT_ERROR(replaced, ReplaceErrorKind::NotSuperseded,
               "new version written, earlier version not superseded: Node not found: missing-id");
  request.dedup_key = "k";
  ASSERT_OK(vault().insert_node(request));
  EXPECT_ERROR_KIND(rollup::replace_version(adapter(), request, "x", "r", testing::kSubject),
                    ReplaceErrorKind::NotInserted);
}

}  // namespace
}  // namespace qm_vault
