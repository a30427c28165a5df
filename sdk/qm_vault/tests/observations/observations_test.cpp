// Observation records read from LifeMoment nodes, the provenance's JSON
// form, the selections and the intake day lines.
#include "qm_vault/observations.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode moment(Json payload, std::int64_t created_at = 5) {
  DecryptedNode node;
  node.node_id = "n";
  node.node_type = "LifeMoment";
  node.status = "active";
  node.payload = std::move(payload);
  node.created_at = created_at;
  return node;
}

Json with_time(Json payload) {
  payload["time"] = {{"event_time", "2024-05-01T07:30:00Z"}};
  return payload;
}

TEST(ObservationTest, KindsAndTime) {
  auto activity =
      observation_from_node(moment(with_time({{"moment_kind", "exercise"}, {"title", "Run"}})));
  ASSERT_TRUE(activity.has_value());
  EXPECT_EQ(activity->kind, ObservationKind::Activity);
  EXPECT_EQ(activity->observed_at_ms, 1714548600000);
  EXPECT_EQ(activity->name, "Run");
  EXPECT_FALSE(observation_from_node(moment(with_time({{"moment_kind", "walk"}}))).has_value());
  EXPECT_FALSE(observation_from_node(moment(with_time({{"title", "x"}}))).has_value());

  // No offset: not RFC 3339, so the clinical time reading decides (the day,
  // at its noon marker).
  auto dated = observation_from_node(
      moment({{"moment_kind", "mood"}, {"time", {{"event_time", "2024-05-01T07:30:00"}}}}));
  ASSERT_TRUE(dated.has_value());
  EXPECT_EQ(dated->observed_at_ms, 1714564800000);

  // No time at all: a typed record takes its entry time; without a source
  // kind there is no time and no observation.
  DecryptedNode typed = moment({{"moment_kind", "mood"}}, 777);
  EXPECT_FALSE(observation_from_node(typed).has_value());
  typed.source_kind = "app";
  auto mood = observation_from_node(typed);
  ASSERT_TRUE(mood.has_value());
  EXPECT_EQ(mood->observed_at_ms, 777);
  EXPECT_EQ(mood->provenance, (ObservationProvenance{"unknown", 777, {}, {}, {}, {}, {}, {}}));
}

TEST(ObservationTest, SeverityIsNeverWrapped) {
  struct Case {
    Json severity;
    std::optional<std::uint8_t> expected;
  };
  for (const Case& c :
       {Case{7, 7}, Case{0, 0}, Case{255, 255}, Case{300, std::nullopt}, Case{256, std::nullopt},
        Case{-1, std::nullopt}, Case{2.5, std::nullopt}, Case{"7", std::nullopt}}) {
    SCOPED_TRACE(c.severity.dump());
    auto read = observation_from_node(moment(with_time(
        {{"moment_kind", "symptom_episode"}, {"attributes", {{"severity", c.severity}}}})));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->severity, c.expected);
  }
}

TEST(ObservationTest, DurationSiteFeelingsNote) {
  struct Case {
    Json seconds;
    std::optional<std::int64_t> minutes;
  };
  for (const Case& c : {Case{125, 2}, Case{59, 0}, Case{-90, -1}, Case{90.0, std::nullopt},
                        Case{Json(std::numeric_limits<std::uint64_t>::max()), std::nullopt}}) {
    auto read = observation_from_node(moment(with_time(
        {{"moment_kind", "sensation"},
         {"narrative", "after lunch"},
         {"attributes", {{"duration_seconds", c.seconds}, {"body_location", {{"text", "head"}}}}},
         {"extensions", {{"valence", 1}, {"energy", 0.5}}}})));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->duration_min, c.minutes);
    EXPECT_EQ(read->body_site, std::optional<std::string>("head"));
    EXPECT_EQ(read->valence, 1.0);
    EXPECT_EQ(read->energy, 0.5);
    EXPECT_EQ(read->note, std::optional<std::string>("after lunch"));
  }
}

TEST(ObservationTest, ProvenanceFormAndFallback) {
  const ObservationProvenance minimal{"voice", 42, {}, {}, {}, {}, {}, {}};
  const Json written = write_provenance_json(minimal);
  EXPECT_EQ(written.dump(),
            R"({"app_build":null,"asr_confidence":null,"captured_at_ms":42,"device_model":null,)"
            R"("device_os":null,"raw_transcript":null,"source":"voice","tool_id":null})");
  ASSERT_OK_AND_ASSIGN(auto back, read_provenance(written));
  EXPECT_EQ(back, minimal);

  ObservationProvenance full{"text", 1, "phone", "os", 0.9, "words", "tool", "b1"};
  ASSERT_OK_AND_ASSIGN(back, read_provenance(write_provenance_json(full)));
  EXPECT_EQ(back, full);
  full.asr_confidence = std::nan("");
  EXPECT_TRUE(write_provenance_json(full)["asr_confidence"].is_null());

  EXPECT_ERROR_TEXT(read_provenance(Json{{"source", "x"}}), "missing field `captured_at_ms`");
  EXPECT_ERROR_TEXT(read_provenance(Json::object()), "missing field `source`");
  EXPECT_ERROR_TEXT(read_provenance(Json::array({"x", 1, nullptr})),
                    "invalid length 3, expected struct ObservationProvenance with 8 elements");
  ASSERT_OK_AND_ASSIGN(
      back, read_provenance(Json::array({"x", 1, nullptr, nullptr, 0.5, nullptr, nullptr, "b"})));
  EXPECT_EQ(back.app_build, std::optional<std::string>("b"));

  // A provenance that does not read gives way to the default one.
  auto read = observation_from_node(moment(with_time(
      {{"moment_kind", "mood"}, {"extensions", {{"provenance", {{"source", "voice"}}}}}})));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->provenance.source, "unknown");
  EXPECT_EQ(read->provenance.captured_at_ms, 1714548600000);
}

TEST(ObservationTest, SelectionsAndDayLines) {
  Observation a;
  a.kind = ObservationKind::Mood;
  a.observed_at_ms = 100;
  EXPECT_TRUE(matches_kind(std::nullopt, a));
  EXPECT_TRUE(matches_kind(ObservationKind::Mood, a));
  EXPECT_FALSE(matches_kind(ObservationKind::Activity, a));
  EXPECT_FALSE(observed_after(100, a));
  EXPECT_TRUE(observed_after(99, a));

  auto obs = [](std::string name, std::int64_t at) {
    Observation o;
    o.name = std::move(name);
    o.observed_at_ms = at;
    return o;
  };
  const auto lines =
      observation_day_lines({obs("Migraine", 1714548600000), obs("", 1), obs("Late", 1714521599999),
                             obs("   ", 2), obs("Old", -1), obs(" Dizzy ", 0)});
  const std::vector<std::pair<std::string, std::string>> expected = {{"2024-05-01", "Migraine"},
                                                                     {"2024-04-30", "Late"},
                                                                     {"1969-12-31", "Old"},
                                                                     {"1970-01-01", " Dizzy "}};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qm_vault
