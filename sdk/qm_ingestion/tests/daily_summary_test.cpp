// Daily summaries: statistics of a day's samples, the JSON form and the
// summary's node.
#include "qm_ingestion/daily_summary.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

const qm_base::CivilDate kDay{2024, 3, 1};

CanonicalNode node_with(Json values) {
  CanonicalNode node;
  node.payload = Json{{"payload", Json{{"values", std::move(values)}}}};
  return node;
}

Json sample(const char* t, Json v, std::optional<const char*> unit = std::nullopt) {
  Json s{{"t", t}, {"v", std::move(v)}};
  if (unit) s["unit"] = *unit;
  return s;
}

TEST(ComputeDailySummary, QuartilesOfOneToFour) {
  const std::vector nodes = {node_with(
      Json::array({sample("2024-03-01T01:00:00Z", 1), sample("2024-03-01T02:00:00Z", 2),
                   sample("2024-03-01T03:00:00+03:00", 3.0), sample("2024-03-01T04:00:00Z", 4u)}))};
  const auto s_found = compute_daily_summary("heart_rate", kDay, nodes);
  ASSERT_TRUE(s_found.has_value());
  const DailySummary& s = *s_found;
  EXPECT_EQ(s.p25, 1.75);
  EXPECT_EQ(s.p50, 2.5);
  EXPECT_EQ(s.p75, 3.25);
  EXPECT_EQ(s.avg, 2.5);
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.max, 4.0);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.schema_version, 3u);
  // 03:00+03:00 is the earliest instant.
  EXPECT_EQ(s.first, 3.0);
  EXPECT_EQ(s.source_first_seen_ms, 1709251200000);
  EXPECT_FALSE(s.total.has_value());
}

TEST(ComputeDailySummary, CountsContributingNodesAndStableTimeOrder) {
  const std::vector nodes = {
      node_with(
          Json::array({sample("2024-03-01T10:00:00Z", 10), sample("2024-03-01T09:00:00Z", 9)})),
      CanonicalNode{},
      node_with(
          Json::array({sample("2024-03-01T09:00:00Z", 99), sample("2024-03-01T11:00:00Z", "5")})),
      node_with(Json::array({sample("not a time", 1)})),
  };
  const auto s_found = compute_daily_summary("steps", kDay, nodes);
  ASSERT_TRUE(s_found.has_value());
  const DailySummary& s = *s_found;
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.source_node_count, 2u);
  EXPECT_EQ(s.first, 9.0);
  EXPECT_EQ(s.last, 10.0);
  EXPECT_EQ(s.total, 118.0);  // steps are summed per day
  EXPECT_FALSE(compute_daily_summary("steps", kDay, {}).has_value());
  EXPECT_FALSE(compute_daily_summary("steps", kDay, std::vector{nodes[3]}).has_value());
}

TEST(ComputeDailySummary, NonFiniteValuesAreNoSamples) {
  const std::vector nodes = {node_with(Json::array(
      {sample("2024-03-01T01:00:00Z", std::nan("")), sample("2024-03-01T02:00:00Z", INFINITY)}))};
  EXPECT_FALSE(compute_daily_summary("heart_rate", kDay, nodes).has_value());

  // Finite values whose sum overflows still give a summary that reads back.
  const std::vector big = {node_with(Json::array(
      {sample("2024-03-01T01:00:00Z", 1.5e308), sample("2024-03-01T02:00:00Z", 1.5e308)}))};
  const auto s_found = compute_daily_summary("steps", kDay, big);
  ASSERT_TRUE(s_found.has_value());
  const DailySummary& s = *s_found;
  EXPECT_EQ(s.avg, 1.5e308);
  EXPECT_FALSE(s.total.has_value());
  ASSERT_OK_AND_ASSIGN(const DailySummary back,
                       qm_base::read_json_text<DailySummary>(qm_base::json_text(to_json(s))));
  EXPECT_EQ(back, s);
}

TEST(ComputeDailySummary, SharedUnit) {
  struct Case {
    std::string_view domain;
    std::vector<std::optional<const char*>> units;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"heart_rate", {"bpm", " BPM ", "Bpm"}, "bpm"},
      {"heart_rate", {"bpm", "count/min"}, std::nullopt},
      {"heart_rate", {"bpm", std::nullopt}, std::nullopt},
      {"heart_rate", {"  "}, std::nullopt},
      {"bp", {"mmHg", "mmHg"}, std::nullopt},
  };
  for (const Case& c : cases) {
    Json values = Json::array();
    for (const auto& unit : c.units) values.push_back(sample("2024-03-01T01:00:00Z", 1, unit));
    const auto s_found = compute_daily_summary(c.domain, kDay, std::vector{node_with(values)});
    ASSERT_TRUE(s_found.has_value());
    const DailySummary& s = *s_found;
    EXPECT_EQ(s.unit, c.expected) << c.domain;
  }
}

TEST(ComputeDailySummary, SystolicAndDiastolicStayApart) {
  CanonicalNode systolic = node_with(Json::array({sample("2024-03-01T08:00:00Z", 120)}));
  systolic.subtype = "blood_pressure_systolic";
  CanonicalNode diastolic = node_with(Json::array({sample("2024-03-01T08:00:00Z", 80)}));
  diastolic.payload["extensions"] = Json{{"hk_signal_kind", "blood_pressure_diastolic"}};
  const std::vector nodes = {systolic, diastolic};
  const auto sys_found = compute_daily_summary("blood_pressure_systolic", kDay, nodes);
  ASSERT_TRUE(sys_found.has_value());
  const DailySummary& sys = *sys_found;
  EXPECT_EQ(sys.avg, 120.0);
  const auto dia_found = compute_daily_summary("blood_pressure_diastolic", kDay, nodes);
  ASSERT_TRUE(dia_found.has_value());
  const DailySummary& dia = *dia_found;
  EXPECT_EQ(dia.avg, 80.0);
  EXPECT_FALSE(compute_daily_summary("blood_pressure", kDay, nodes).has_value());
}

TEST(DailySummaryJson, KeysSortedAndReadingRules) {
  const auto s_found = compute_daily_summary(
      "heart_rate", kDay,
      std::vector{node_with(Json::array({sample("2024-03-01T01:00:00Z", 60, "bpm")}))});
  ASSERT_TRUE(s_found.has_value());
  const DailySummary& s = *s_found;
  const Json json = to_json(s);
  EXPECT_EQ(json["date"], "2024-03-01");
  EXPECT_EQ(json.begin().key(), "avg");
  EXPECT_FALSE(json.contains("total"));
  ASSERT_OK_AND_ASSIGN(const DailySummary back, qm_base::read_json_value<DailySummary>(json));
  EXPECT_EQ(back, s);

  Json without = json;
  without.erase("first");
  without.erase("last");
  ASSERT_OK_AND_ASSIGN(const DailySummary partial, qm_base::read_json_value<DailySummary>(without));
  EXPECT_FALSE(partial.first.has_value());
  without.erase("count");
  EXPECT_ERROR_TEXT(qm_base::read_json_value<DailySummary>(without), "missing field `count`");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<DailySummary>(R"({"domain":"a","domain":"b"})"),
                    "duplicate field `domain`");
}

TEST(DailySummary, IntoCanonicalNode) {
  DailySummary s;
  s.domain = "heart_rate";
  s.date = kDay;
  const Json summary = to_json(s);
  const CanonicalNode node = std::move(s).into_canonical_node("local:patient:default", "rollup");
  EXPECT_EQ(node.id, "rollup:DailySummary:heart_rate:2024-03-01");
  EXPECT_EQ(node.source_resource_id, "heart_rate:2024-03-01");
  ASSERT_TRUE(node.time.has_value());
  EXPECT_EQ(node.time->event_time, "2024-03-01T00:00:00Z");
  EXPECT_EQ(node.time->clinical_date, "2024-03-01");
  EXPECT_EQ(node.subtype, "daily_summary");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);
  EXPECT_EQ(node.payload, (Json{{"signal_kind", "daily_summary"},
                                {"time", Json{{"event_time", "2024-03-01T00:00:00Z"}}},
                                {"summary", summary}}));
}

}  // namespace
}  // namespace qm_ingestion
