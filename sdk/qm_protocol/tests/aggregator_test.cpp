// Daily aggregation: grouping, strategies, statistics and what is skipped.
#include "qm_protocol/aggregator.h"

#include <gtest/gtest.h>

#include <limits>

#include "qm_base/json.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using qm_base::json_text;

NormalizedHealthEvent event(std::string type, std::string start, Json value,
                            std::string unit = "u") {
  NormalizedHealthEvent out;
  out.event_type = std::move(type);
  out.start_time = std::move(start);
  out.value = std::move(value);
  out.unit = std::move(unit);
  return out;
}

std::vector<NormalizedHealthEvent> series(const std::string& type,
                                          std::initializer_list<Json> values) {
  std::vector<NormalizedHealthEvent> out;
  int minute = 10;
  for (const auto& v : values) {
    out.push_back(event(type, "2024-05-01T10:" + std::to_string(minute++) + ":00Z", v));
  }
  return out;
}

std::string aggregates_of(const std::vector<NormalizedHealthEvent>& events) {
  const auto out = aggregate_events(events);
  if (out.size() != 1) return "groups: " + std::to_string(out.size());
  return json_text(out.front().aggregates);
}

TEST(Aggregate, StatisticsOfSmallSeries) {
  const struct {
    std::string type;
    std::initializer_list<Json> values;
    std::string_view aggregates;
  } cases[] = {
      {"HEART_RATE",
       {1, 2, 3, 4},
       R"({"count":4,"max":4.0,"mean":2.5,"min":1.0,"p50":3.0,"p95":4.0,"std":1.1})"},
      {"HEART_RATE",
       {72},
       R"({"count":1,"max":72.0,"mean":72.0,"min":72.0,"p50":72.0,"p95":72.0,"std":0.0})"},
      {"HEART_RATE",
       {62, 71, 64, 90, 58},
       R"({"count":5,"max":90.0,"mean":69.0,"min":58.0,"p50":64.0,"p95":90.0,"std":11.3})"},
      {"FOO",
       {-1.25, "x", 0.05},
       R"({"count":2,"max":0.1,"mean":-0.6,"min":-1.2,"p50":0.1,"p95":0.1,"std":0.7})"},
      {"STEPS", {1000.04, 2000}, R"({"count":2,"mean_per_record":1500.0,"sum":3000.0})"},
      {"STEPS", {"a", nullptr}, "groups: 0"},
      {"BODY_WEIGHT", {70.0, 72.45, 71.0}, R"({"count":3,"latest":71.0,"max":72.5,"min":70.0})"},
      {"BODY_WEIGHT", {70.0, "x"}, "groups: 0"},
      {"MINDFUL_SESSION",
       {Json{{"duration_seconds", 600}}, Json{{"duration_seconds", 300.5}}},
       R"({"count":2,"total_duration_seconds":600})"},
      {"MINDFUL_SESSION", {Json::object(), 5, "x"}, R"({"count":3,"total_duration_seconds":0})"},
      {"BLOOD_PRESSURE",
       {Json{{"diastolic", 80}}, Json{{"diastolic", 90}}},
       R"({"count":2,"diastolic":{"count":2,"max":90.0,"mean":85.0,"min":80.0,"p50":90.0,)"
       R"("p95":90.0,"std":5.0},"systolic":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aggregates_of(series(c.type, c.values)), c.aggregates) << c.type;
  }
}

TEST(Aggregate, GroupsSortedByDayThenType) {
  EXPECT_TRUE(aggregate_events({}).empty());
  const std::vector<NormalizedHealthEvent> events = {
      event("HEART_RATE", "2024-05-02T00:10:00Z", 60, "bpm"),
      event("HEART_RATE", "2024-05-01T23:30:00Z", 70, "bpm"),
      event("BLOOD_PRESSURE", "2024-05-02T08:00:00Z", Json{{"systolic", 120}, {"diastolic", 80}},
            "mmHg"),
      event("HEART_RATE", "2024-05", 70),
      event("HEART_RATE", "2024-05-0\xC3\xA9T00:00:00Z", 70),
      event("HEART_RATE", "2024-05-02T00:05:00Z", 62, "other"),
  };
  const auto out = aggregate_events(events);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].day, "2024-05-01");
  EXPECT_EQ(out[1].day, "2024-05-02");
  EXPECT_EQ(out[1].event_type, "BLOOD_PRESSURE");
  EXPECT_EQ(out[2].event_type, "HEART_RATE");
  EXPECT_EQ(out[2].unit, "bpm");
  EXPECT_EQ(out[2].first_ts, "2024-05-02T00:05:00Z");
  EXPECT_EQ(out[2].last_ts, "2024-05-02T00:10:00Z");
  EXPECT_EQ(out[2].count, 2u);
  EXPECT_EQ(out[2].strategy, "continuous_stats");
  EXPECT_EQ(out[2].signal_kind, "heart_rate");
  EXPECT_EQ(qm_base::to_json_text(out[0]),
            R"({"day":"2024-05-01","event_type":"HEART_RATE","signal_kind":"heart_rate",)"
            R"("strategy":"continuous_stats","unit":"bpm","first_ts":"2024-05-01T23:30:00Z",)"
            R"("last_ts":"2024-05-01T23:30:00Z","aggregates":{"count":1,"max":70.0,"mean":70.0,)"
            R"("min":70.0,"p50":70.0,"p95":70.0,"std":0.0},"count":1})");
}

TEST(Aggregate, LatestTiesGoToTheLaterEvent) {
  const std::vector<NormalizedHealthEvent> events = {
      event("VO2_MAX", "2024-05-01T10:00:00Z", 40),
      event("VO2_MAX", "2024-05-01T09:00:00Z", 50),
      event("VO2_MAX", "2024-05-01T10:00:00Z", 42),
  };
  EXPECT_EQ(aggregates_of(events), R"({"count":3,"latest":42.0,"max":50.0,"min":40.0})");
}

TEST(Aggregate, DurationSumsSaturate) {
  const auto big = Json{{"duration_seconds", std::numeric_limits<std::int64_t>::max()}};
  EXPECT_EQ(aggregates_of(series("MINDFUL_SESSION", {big, big})),
            R"({"count":2,"total_duration_seconds":9223372036854775807})");
  const auto low = Json{{"duration_seconds", std::numeric_limits<std::int64_t>::min()}};
  EXPECT_EQ(aggregates_of(series("MINDFUL_SESSION", {low, low})),
            R"({"count":2,"total_duration_seconds":-9223372036854775808})");
}

TEST(Aggregate, NonFiniteResultsAreNull) {
  EXPECT_EQ(aggregates_of(series("STEPS", {1e308, 1e308})),
            R"({"count":2,"mean_per_record":null,"sum":null})");
}

TEST(Tables, StrategiesAndSignalKinds) {
  EXPECT_EQ(strategy_for_event_type("STEPS"), AggregationStrategy::DailySum);
  EXPECT_EQ(strategy_for_event_type("FIBER"), AggregationStrategy::DailySum);
  EXPECT_EQ(strategy_for_event_type("VO2_MAX"), AggregationStrategy::Latest);
  EXPECT_EQ(strategy_for_event_type("MINDFUL_SESSION"), AggregationStrategy::EventCount);
  EXPECT_EQ(strategy_for_event_type("steps"), AggregationStrategy::ContinuousStats);
  EXPECT_EQ(strategy_for_event_type(""), AggregationStrategy::ContinuousStats);
  EXPECT_EQ(as_str(AggregationStrategy::EventCount), "event_count");

  EXPECT_EQ(signal_kind_for_event_type("DIETARY_CAFFEINE"), "dietary_caffeine");
  EXPECT_EQ(signal_kind_for_event_type("SLEEP_INTERVAL"), "sleep_analysis");
  EXPECT_EQ(signal_kind_for_event_type("HEART_RATE_VARIABILITY"), "hrv");
  EXPECT_EQ(signal_kind_for_event_type("BODY_MASS_INDEX"), "bmi");
  EXPECT_EQ(signal_kind_for_event_type("CARBOHYDRATES"), "dietary_carbohydrates");
  EXPECT_EQ(signal_kind_for_event_type("RESPIRATORY_RATE"), "respiratory_rate");
  EXPECT_EQ(signal_kind_for_event_type("FOO"), "unknown");
  const auto foo = aggregate_events(series("FOO", {1}));
  ASSERT_EQ(foo.size(), 1u);
  EXPECT_EQ(foo[0].signal_kind, "unknown");
  EXPECT_EQ(foo[0].strategy, "continuous_stats");
}

}  // namespace
}  // namespace qm_protocol
