// The day index: filing rules, loading, the adapter's take and put, and the
// slot's sweeper dropping an index left untouched.
#include "qm_vault/day_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::CivilDate;
using qm_base::Json;
using qm_vault_core::DecryptedNode;

CivilDate day(const char* text) { return *qm_base::parse_ymd(text); }

Json js(std::string_view text) {
  auto parsed = qm_base::parse_json(text);
  EXPECT_OK(parsed);
  return parsed ? *parsed : Json();
}

DecryptedNode signal(std::string id, std::optional<std::string> source_kind, Json payload,
                     std::string type = "Signal") {
  DecryptedNode node;
  node.node_id = std::move(id);
  node.node_type = std::move(type);
  node.source_kind = std::move(source_kind);
  node.payload = std::move(payload);
  return node;
}

TEST(DayIndexFiling, HealthKitSummariesAndSignals) {
  DayIndex index(DayIndexStamp{});
  const Json hourly =
      js(R"({"granularity":"sampled_series","signal_kind":"heart_rate",)"
         R"("extensions":{"series":"hourly","hk_type":"HR","utc_day":"2024-03-01"},)"
         R"("values":[{"t":"2024-03-01T10:00:00Z","v":1}]})");
  index.add(signal("h1", "healthkit-device", hourly));
  Json foreign = hourly;
  foreign["extensions"]["issuer_id"] = "other";
  index.add(signal("h2", "healthkit-device", foreign));
  const Json aggregate =
      js(R"({"signal_kind":"steps","extensions":{"aggregates":{},"hk_type":"Steps",)"
         R"("day":"2024-03-01"},"values":[{"t":"2024-03-01T23:30:00-02:00","v":5}]})");
  index.add(signal("d1", "healthkit-device", aggregate));
  index.add(signal("d1", "healthkit-device", aggregate));
  index.add(signal("s1", std::nullopt,
                   js(R"({"signal_kind":"daily_summary","summary":{"domain":"steps",)"
                      R"("date":"2024-03-01"}})")));
  index.add(signal("s2", std::nullopt,
                   js(R"({"signal_kind":"daily_summary","summary":{"domain":"steps",)"
                      R"("date":"2024-02-30"}})")));
  index.add(signal("e1", std::nullopt,
                   js(R"({"signal_kind":"","values":[{"t":"2024-03-01T10:00:00Z","v":1}]})")));
  index.add(signal("l1", std::nullopt, aggregate, "LifeMoment"));

  ASSERT_NE(index.healthkit_hourly_ids("HR", "2024-03-01"), nullptr);
  EXPECT_EQ(*index.healthkit_hourly_ids("HR", "2024-03-01"), (DayIndex::Ids{"h1"}));
  // An hourly series is filed nowhere else; a foreign issuer reaches only
  // the signal days.
  EXPECT_EQ(*index.signal_day_ids("heart_rate", day("2024-03-01")), (DayIndex::Ids{"h2"}));
  EXPECT_EQ(*index.healthkit_daily_ids("Steps", "2024-03-01"), (DayIndex::Ids{"d1"}));
  // 23:30 at -02:00 is the next UTC day.
  EXPECT_EQ(*index.signal_day_ids("steps", day("2024-03-02")), (DayIndex::Ids{"d1"}));
  EXPECT_EQ(*index.daily_summary_ids("steps", day("2024-03-01")), (DayIndex::Ids{"s1"}));
  EXPECT_EQ(index.daily_summaries.size(), 1u);
  EXPECT_EQ(index.signal_days.size(), 2u);
  EXPECT_EQ(index.healthkit_daily.size(), 1u);
}

class DayIndexAdapter : public testing::AdapterFixture {
 protected:
  std::string reading(const char* kind, const char* t) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Signal";
    request.node_class = "Signal";
    request.ring = "R1";
    request.schema_version = "0.1";
    request.payload = Json{{"signal_kind", kind},
                           {"payload", {{"values", Json::array({Json{{"t", t}, {"v", 1}}})}}}};
    request.wrapped_vmk = placeholder_wrapped_vmk();
    auto id = vault().insert_node(std::move(request));
    EXPECT_OK(id);
    return id ? *id : std::string();
  }
};

TEST_F(DayIndexAdapter, TakeBuildsAndPutKeepsTheIndex) {
  const std::string a = reading("steps", "2024-03-01T10:00:00Z");
  const std::string b = reading("steps", "2024-03-01T11:00:00Z");
  ASSERT_OK(vault().supersede_node(b, "superseded"));
  ASSERT_OK_AND_ASSIGN(DayIndex index, day_index::take_day_index(adapter()));
  const DayIndex::Ids* ids = index.signal_day_ids("steps", day("2024-03-01"));
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->size(), 2u);  // superseded versions are listed too

  ASSERT_OK_AND_ASSIGN(auto none, DayIndex::open(vault(), nullptr));
  EXPECT_TRUE(none.empty());
  DayIndex::Ids with_missing = *ids;
  with_missing.push_back("no-such-node");
  ASSERT_OK_AND_ASSIGN(auto loaded, DayIndex::open(vault(), &with_missing));
  EXPECT_EQ(loaded.size(), 2u);

  // The caller's own write, then put: the next take hands the same index
  // back (its stamp was refreshed), including the added node.
  const std::string c = reading("steps", "2024-03-01T12:00:00Z");
  ASSERT_OK_AND_ASSIGN(auto c_node, vault().get_node(c));
  ASSERT_TRUE(c_node.has_value());
  index.add(*c_node);
  index.signal_days[{"marker", day("2000-01-01")}] = {"kept"};
  ASSERT_OK(day_index::put_day_index(adapter(), std::move(index)));
  EXPECT_TRUE(day_index::day_index_held(adapter()));
  ASSERT_OK_AND_ASSIGN(DayIndex again, day_index::take_day_index(adapter()));
  EXPECT_FALSE(day_index::day_index_held(adapter()));
  EXPECT_NE(again.signal_day_ids("marker", day("2000-01-01")), nullptr);

  // A write through another path changes the stamp: the next take rebuilds.
  ASSERT_OK(day_index::put_day_index(adapter(), std::move(again)));
  reading("steps", "2024-03-02T12:00:00Z");
  ASSERT_OK_AND_ASSIGN(DayIndex rebuilt, day_index::take_day_index(adapter()));
  EXPECT_EQ(rebuilt.signal_day_ids("marker", day("2000-01-01")), nullptr);
  EXPECT_NE(rebuilt.signal_day_ids("steps", day("2024-03-02")), nullptr);
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// The sweeper's name fits Linux's 15 bytes, so it is set and visible.
TEST(DayIndexSlotSweeper, ThreadCarriesItsName) {
  using namespace std::chrono_literals;
  DayIndexSlot slot(2s);
  slot.put(DayIndex(DayIndexStamp{}));
  EXPECT_TRUE(eventually([] {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), "day-index-sweep") != names.end();
  }));
}

TEST(DayIndexSlotSweeper, DropsAnIndexLeftUntouched) {
  using namespace std::chrono_literals;
  DayIndexSlot slot(300ms);
  EXPECT_FALSE(slot.is_held());
  slot.put(DayIndex(DayIndexStamp{}));
  EXPECT_TRUE(slot.is_held());
  EXPECT_TRUE(slot.sweeper_running());
  std::this_thread::sleep_for(200ms);
  // A put restarts the quiet period.
  slot.put(DayIndex(DayIndexStamp{"h", 1, 0, 0}));
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(slot.is_held());
  EXPECT_TRUE(eventually([&] { return !slot.is_held() && !slot.sweeper_running(); }));

  // Taking empties the slot; the sweeper then ends on its own.
  slot.put(DayIndex(DayIndexStamp{}));
  ASSERT_TRUE(slot.take().has_value());
  EXPECT_FALSE(slot.take().has_value());
  EXPECT_TRUE(eventually([&] { return !slot.sweeper_running(); }));

  DayIndexSlot zero(0ns);
  zero.put(DayIndex(DayIndexStamp{}));
  EXPECT_TRUE(eventually([&] { return !zero.is_held() && !zero.sweeper_running(); }));
}

}  // namespace
}  // namespace qm_vault
