// The stored form of Health Events: payload members, reading back, dedup
// keys and the version index.
#include "qm_vault/health_event/event_payload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qm_base/testing.h"

namespace qm_vault::health_event {
namespace {

using qm_vault_core::DecryptedNode;
using qm_vault_core::Json;
using qm_vault_core::VaultErrorKind;

constexpr std::int64_t kMay1At0200Utc = 1746057600000 - 2 * 3600000;  // 2025-05-01T00:00+02:00
constexpr std::int64_t kCaptured = 1718000000000;

EventPayloadInput base_input() {
  EventPayloadInput input;
  input.card.title = "Sprained ankle";
  input.card.narrative = "I sprained my left ankle";
  input.card.event_time_ms = kMay1At0200Utc;
  input.card.precision = DatePrecision::Month;
  input.card.body_location = "left ankle";
  input.card.laterality = "left";
  input.card.intensity = "mild";
  input.card.kind = EventKind::Injury;
  input.consent_snapshot_ref = "consent-1";
  input.event_id = "evt-1";
  input.captured_at_ms = kCaptured;
  input.card_version = 3;
  input.subject_ref = "person-1";
  input.utc_offset_minutes = 120;
  return input;
}

DecryptedNode node_of(const Json& payload, std::string id, std::string status = "active") {
  DecryptedNode node;
  node.node_id = std::move(id);
  node.node_type = "LifeMoment";
  node.status = std::move(status);
  node.payload = payload;
  node.created_at = 42;
  return node;
}

TEST(EventPayloadTest, PayloadMembersAndRoundTrip) {
  const EventPayloadInput input = base_input();
  ASSERT_OK_AND_ASSIGN(Json payload, event_payload(input));
  EXPECT_EQ(payload["time"]["event_time"], "2025-05-01T00:00:00+02:00");
  EXPECT_EQ(payload["time"]["recorded_time"], "2024-06-10T08:13:20+02:00");
  EXPECT_FALSE(payload["time"].contains("end_time"));
  EXPECT_EQ(payload["status"], "active");
  EXPECT_EQ(payload["moment_kind"], "injury");
  EXPECT_EQ(payload["subject_ref"], "person-1");
  EXPECT_EQ(payload["consent_snapshot_ref"], "consent-1");
  EXPECT_EQ(payload["attributes"]["body_location"]["text"], "left ankle");
  EXPECT_EQ(payload["attributes"]["laterality"], "left");
  const Json& ext = payload["extensions"];
  EXPECT_EQ(ext["entry_kind"], "health_event");
  EXPECT_EQ(ext["self_reported"], true);
  EXPECT_EQ(ext["fact_subject"], "person");
  EXPECT_EQ(ext["date_precision"], "month");
  EXPECT_EQ(ext["confirmed"], (Json{{"card_version", 3}}));
  EXPECT_EQ(ext["provenance"]["captured_at_ms"], kCaptured);
  EXPECT_FALSE(ext.contains("revises"));

  ASSERT_TRUE(is_health_event(payload));
  EXPECT_EQ(event_id_of(payload), std::optional<std::string>("evt-1"));
  auto stored = stored_event(node_of(payload, "n1"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->card, input.card);
  EXPECT_EQ(stored->event_id, "evt-1");
  EXPECT_EQ(stored->recorded_at_ms, kCaptured);
  EXPECT_EQ(stored->source, "manual_entry");
  EXPECT_EQ(stored->capture, "manual");
  EXPECT_EQ(stored->status, "active");
  EXPECT_EQ(stored->created_at_ms, 42);
}

// A card with a side but neither intensity nor body place keeps its side.
TEST(EventPayloadTest, LateralityAloneIsKept) {
  EventPayloadInput input = base_input();
  input.card.body_location.reset();
  input.card.intensity.reset();
  input.card.end_time_ms = kMay1At0200Utc + 1500;
  input.revises = "n0";
  ASSERT_OK_AND_ASSIGN(Json payload, event_payload(input));
  EXPECT_EQ(payload["attributes"], Json({{"laterality", "left"}}));
  EXPECT_EQ(payload["time"]["end_time"], "2025-05-01T00:00:01.500+02:00");
  auto stored = stored_event(node_of(payload, "n2"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->card.laterality, std::optional<std::string>("left"));
  EXPECT_EQ(stored->card.end_time_ms, input.card.end_time_ms);
  EXPECT_EQ(stored->revises, std::optional<std::string>("n0"));
}

TEST(EventPayloadTest, CaptureSources) {
  struct Case {
    CaptureMethod method;
    bool from_intake;
    const char* provenance;
    const char* source;
  };
  for (const Case& c : {Case{CaptureMethod::Spoken, true, "voice", "veyra_intake"},
                        Case{CaptureMethod::Typed, true, "text", "veyra_intake"},
                        Case{CaptureMethod::Typed, false, "manual", "manual_entry"}}) {
    EventPayloadInput input = base_input();
    input.capture.method = c.method;
    input.capture.asr_confidence = 0.5;
    input.capture.device_model = "phone";
    input.from_intake = c.from_intake;
    ASSERT_OK_AND_ASSIGN(Json payload, event_payload(input));
    const Json& ext = payload["extensions"];
    EXPECT_EQ(ext["provenance"]["source"], c.provenance);
    EXPECT_EQ(ext["provenance"]["asr_confidence"], 0.5);
    EXPECT_EQ(ext["provenance"]["device_model"], "phone");
    EXPECT_EQ(ext["source"], c.source);
  }
}

TEST(EventPayloadTest, TimesOutsideFourDigitYearsAreRefusedNotReplaced) {
  // Year 10000 and year 0 cannot be written as the stored form requires;
  // they used to become the current time silently.
  for (std::int64_t bad : {std::int64_t{253402300800000}, std::int64_t{-62135596800001 - 86400000},
                           std::numeric_limits<std::int64_t>::max()}) {
    EventPayloadInput input = base_input();
    input.card.event_time_ms = bad;
    EXPECT_ERROR_KIND(event_payload(input), VaultErrorKind::InvalidInput);
    input = base_input();
    input.card.end_time_ms = bad;
    EXPECT_ERROR_KIND(event_payload(input), VaultErrorKind::InvalidInput);
    input = base_input();
    input.captured_at_ms = bad;
    EXPECT_ERROR_KIND(event_payload(input), VaultErrorKind::InvalidInput);
  }
  EXPECT_FALSE(rfc3339_at_offset(253402300800000, std::nullopt).has_value());
  EXPECT_EQ(rfc3339_at_offset(253402300799999, std::nullopt), "9999-12-31T23:59:59.999+00:00");
  EXPECT_EQ(rfc3339_at_offset(0, 1440), "1970-01-01T00:00:00+00:00");  // 24 h: written in UTC
  EXPECT_EQ(rfc3339_at_offset(0, -60), "1969-12-31T23:00:00-01:00");
}

TEST(EventPayloadTest, NonEventsAndUnreadableTimes) {
  // A mood observation's LifeMoment is no Health Event.
  const Json mood = {{"moment_kind", "mood"}, {"extensions", {{"event_id", "x"}}}};
  EXPECT_FALSE(is_health_event(mood));
  EXPECT_FALSE(stored_event(node_of(mood, "m")).has_value());
  const Json no_id = {{"extensions", {{"entry_kind", "health_event"}}}};
  EXPECT_FALSE(stored_event(node_of(no_id, "m")).has_value());
  DecryptedNode other_type =
      node_of({{"extensions", {{"entry_kind", "health_event"}, {"event_id", "e"}}}}, "o");
  other_type.node_type = "Claim";
  EXPECT_FALSE(stored_event(other_type).has_value());

  const Json odd = {
      {"time", {{"event_time", "yesterday"}, {"end_time", 5}}},
      {"moment_kind", "weird"},
      {"extensions", {{"entry_kind", "health_event"}, {"event_id", "e"}, {"date_precision", 3}}}};
  auto stored = stored_event(node_of(odd, "o"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->card.event_time_ms, 42);
  EXPECT_EQ(stored->recorded_at_ms, 42);
  EXPECT_FALSE(stored->card.end_time_ms.has_value());
  EXPECT_EQ(stored->card.precision, DatePrecision::Instant);
  EXPECT_EQ(stored->card.kind, EventKind::Other);
  EXPECT_EQ(stored->source, "");
  EXPECT_EQ(stored->capture, "");
}

TEST(EventPayloadTest, Keys) {
  EXPECT_EQ(dedup_key("abc", 1718000000000), "health_event:abc:1718000000000");
  EXPECT_EQ(life_moment_id("mood", " Felt GREAT, really! ", 1718000000000),
            "lifemoment:mood:felt_great__really_:1718000000000");
  Observation mood;
  mood.kind = ObservationKind::Mood;
  mood.name = " Felt GREAT, really! ";
  mood.observed_at_ms = 1718000000000;
  EXPECT_EQ(life_moment_id(mood), "lifemoment:mood:felt_great__really_:1718000000000");
  mood.kind = ObservationKind::Activity;
  mood.name = "Run";
  EXPECT_EQ(life_moment_id(mood), "lifemoment:exercise:run:1718000000000");
  EXPECT_EQ(life_moment_id("symptom_episode", "Übel 2", -5),
            "lifemoment:symptom_episode:übel_2:-5");
}

TEST(EventPayloadTest, IndexFindsVersionsAndTheActiveOne) {
  auto row = [](std::string id, std::string event, std::string status) {
    return node_of({{"extensions", {{"entry_kind", "health_event"}, {"event_id", event}}}},
                   std::move(id), std::move(status));
  };
  const EventIndex index({row("v1", "e1", "superseded"), row("x1", "e2", "active"),
                          row("v2", "e1", "active"),
                          node_of({{"extensions", Json::object()}}, "z", "active")});
  EXPECT_EQ(index.version_ids_of("v2"), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(index.version_ids_of("v1"), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_TRUE(index.version_ids_of("z").empty());
  EXPECT_TRUE(index.version_ids_of("nope").empty());
  ASSERT_NE(index.active_of("v1"), nullptr);
  EXPECT_EQ(index.active_of("v1")->node_id, "v2");
  EXPECT_EQ(index.active_of("x1")->node_id, "x1");
  EXPECT_EQ(index.active_of("nope"), nullptr);

  const EventIndex retracted({row("v1", "e1", "superseded"), row("v2", "e1", "retracted")});
  EXPECT_EQ(retracted.active_of("v2"), nullptr);
}

}  // namespace
}  // namespace qm_vault::health_event
