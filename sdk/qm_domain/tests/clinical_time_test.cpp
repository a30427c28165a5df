// Tests of the clinical time of a record: text parsing, the field order per node
// type, the payload's precision and source overrides, entry-time fallback,
// periods and windows, and hostile numbers.
#include "qm_domain/clinical_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qm_domain {
namespace {

using clinical_time::ParsedTime;
using nlohmann::json;

constexpr std::int64_t kMar01Noon = 1709294400000;  // 2024-03-01T12:00:00Z
constexpr std::int64_t kJan01Noon = 1704110400000;  // 2024-01-01T12:00:00Z
constexpr std::int64_t kMar05Noon = 1709640000000;  // 2024-03-05T12:00:00Z
constexpr std::int64_t kMar05Midnight = 1709596800000;
constexpr std::int64_t kMar05Ten = 1709632800000;     // 2024-03-05T10:00:00Z
constexpr std::int64_t kMar06Four30 = 1709699400000;  // 2024-03-06T04:30:00Z
constexpr std::int64_t kApr01Midnight = 1711929600000;
constexpr std::int64_t kJan2025Midnight = 1735689600000;

TEST(ParseTime, TableOfTexts) {
  struct Case {
    const char* text;
    std::optional<ParsedTime> want;
  };
  const Case cases[] = {
      {"2024-03", ParsedTime{kMar01Noon, "2024-03"}},
      {"2024", ParsedTime{kJan01Noon, "2024"}},
      {" 2024-03 ", ParsedTime{kMar01Noon, "2024-03"}},
      {"1970-01", ParsedTime{43'200'000, "1970-01"}},
      {"1970", ParsedTime{43'200'000, "1970"}},
      {"2024-3", std::nullopt},
      {"24", std::nullopt},
      {"2024-13", std::nullopt},
      {"20x4", std::nullopt},
      {"", std::nullopt},
      {"1970-01-01", std::nullopt},
      {"1970-01-01T08:00:00Z", std::nullopt},
      {"2024-03-05", ParsedTime{kMar05Noon, "2024-03-05"}},
      {"2024-03-05T00:00:00Z", ParsedTime{kMar05Noon, "2024-03-05"}},
      {"2024-03-05T00:00:00.000Z", ParsedTime{kMar05Midnight, "2024-03-05"}},
      {"2024-03-05T00:00:00+00:00", ParsedTime{kMar05Midnight, "2024-03-05"}},
      {"2024-03-05T23:30:00-05:00", ParsedTime{kMar06Four30, "2024-03-05"}},
      {"2024-03-05T10:00:00.9999Z", ParsedTime{kMar05Ten + 999, "2024-03-05"}},
      {"2024-03-05 10:00", ParsedTime{kMar05Noon, "2024-03-05"}},
      {"2024-03-05garbage", ParsedTime{kMar05Noon, "2024-03-05"}},
      {"\t2024-03-05\n", ParsedTime{kMar05Noon, "2024-03-05"}},
      {"2024-02-30", std::nullopt},
      {"2024-03-0\xC3\xA9xyz", std::nullopt},  // byte 10 inside a character
      {"2024-03-05\xC3\xA9", ParsedTime{kMar05Noon, "2024-03-05"}},
      {"\xE2\x80\x83"
       "2024\xE2\x80\x83",
       ParsedTime{kJan01Noon, "2024"}},  // em spaces trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clinical_time::parse_time(c.text), c.want) << c.text;
  }
}

TEST(ClinicalTimeOrder, ClaimPrefersEffectiveStartOtherTypesEventTime) {
  const json payload =
      json::parse(R"({"time":{"event_time":"2024-03-05","effective_start":"2024-03"}})");
  const auto claim = clinical_time::clinical_time("Claim", payload);
  ASSERT_TRUE(claim);
  EXPECT_EQ(*claim, (ClinicalTime{"2024-03", kMar01Noon, DateSource::Effective}));
  const auto other = clinical_time::clinical_time("Encounter", payload);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, (ClinicalTime{"2024-03-05", kMar05Noon, DateSource::Event}));
}

TEST(ClinicalTimeOrder, SignalFieldsAndFallbacks) {
  struct Case {
    const char* node_type;
    const char* payload;
    std::optional<ClinicalTime> want;
  };
  const Case cases[] = {
      // Seconds since the epoch are not milliseconds; the next field decides.
      {"Signal", R"({"timestamp_ms":1709632800,"values":[{"t":"2024-03-05"}]})",
       ClinicalTime{"2024-03-05", kMar05Noon, DateSource::Observed}},
      {"Signal", R"({"timestamp_ms":1709632800000})",
       ClinicalTime{"2024-03-05", kMar05Ten, DateSource::Observed}},
      {"Signal", R"({"timestamp_ms":1709632800000.0})", std::nullopt},
      {"Signal", R"({"timestamp_ms":"1709632800000"})", std::nullopt},
      {"DailySummary", R"({"summary":{"date":"2024-03-05"}})",
       ClinicalTime{"2024-03-05", kMar05Noon, DateSource::Observed}},
      {"Signal", R"({"payload":{"values":[{"t":"2024-03"}]},"night":"2024"})",
       ClinicalTime{"2024-03", kMar01Noon, DateSource::Observed}},
      {"Signal", R"({"clinical_date":"2024-03","time":{"effective_start":"2024"}})",
       ClinicalTime{"2024-03", kMar01Noon, DateSource::ClinicalDate}},
      {"Signal", R"({"time":{"effective_start":"2024"}})",
       ClinicalTime{"2024", kJan01Noon, DateSource::Effective}},
      {"signal", R"({"time":{"effective_start":"2024"}})",
       ClinicalTime{"2024", kJan01Noon, DateSource::Effective}},
      {"", R"({"start_ms":-20000000000})",
       ClinicalTime{"1969-05-14", -20000000000, DateSource::Event}},
      {"", R"({"extensions":{"observed_at_ms":1709632800000}})",
       ClinicalTime{"2024-03-05", kMar05Ten, DateSource::Document}},
      {"Claim", R"({"time":{"asserted_time":"2024-03-05"},"document_date":"2024"})",
       ClinicalTime{"2024-03-05", kMar05Noon, DateSource::Recorded}},
      {"Claim", R"({"time":{"event_time":"1970-01-01"},"document_date":"2024"})",
       ClinicalTime{"2024", kJan01Noon, DateSource::Document}},
      {"Claim", R"({"time":"2024"})", std::nullopt},
      {"Claim", R"(["2024"])", std::nullopt},
      {"Claim", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clinical_time::clinical_time(c.node_type, json::parse(c.payload)), c.want)
        << c.payload;
  }
}

TEST(ClinicalTimeOrder, HostileMillisecondNumbersGiveNothing) {
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The last one lies past the representable years of the calendar.
  for (const json& ms :
       {json(min), json(max), json(static_cast<std::uint64_t>(max) + 1), json(9'999'999'999),
        json(-9'999'999'999), json(0), json(9'000'000'000'000'000)}) {
    EXPECT_FALSE(clinical_time::clinical_time("Signal", json{{"timestamp_ms", ms}})) << ms.dump();
  }
  // Just past the floor counts, in either direction.
  EXPECT_TRUE(clinical_time::clinical_time("Signal", json{{"timestamp_ms", 10'000'000'000}}));
  EXPECT_TRUE(clinical_time::clinical_time("Signal", json{{"timestamp_ms", -10'000'000'000}}));
}

TEST(ClinicalTimeExtensions, PrecisionCutsToThePeriodStart) {
  const json month = json::parse(
      R"({"time":{"effective_start":"2024-03-05T10:00:00Z"},"extensions":{"date_precision":"Month"}})");
  const auto time = clinical_time::clinical_time("Claim", month);
  ASSERT_TRUE(time);
  EXPECT_EQ(*time, (ClinicalTime{"2024-03", kMar01Noon, DateSource::Effective}));
  EXPECT_EQ(time->period_ms(), std::make_pair(kMar01Noon - 43'200'000, kApr01Midnight - 1));

  struct Case {
    const char* precision;
    ClinicalTime want;
  };
  const Case cases[] = {
      {"DAY", {"2024-03-05", kMar05Noon, DateSource::Effective}},
      {"year", {"2024", kJan01Noon, DateSource::Effective}},
      {"week", {"2024-03-05", kMar05Ten, DateSource::Effective}},
  };
  for (const Case& c : cases) {
    json payload = month;
    payload["extensions"]["date_precision"] = c.precision;
    EXPECT_EQ(clinical_time::clinical_time("Claim", payload), c.want) << c.precision;
  }
  // A year-only date cannot be cut to a day: it stays as it is.
  const json year_only =
      json::parse(R"({"time":{"event_time":"2024"},"extensions":{"date_precision":"day"}})");
  EXPECT_EQ(clinical_time::clinical_time("Claim", year_only),
            (ClinicalTime{"2024", kJan01Noon, DateSource::Event}));
}

TEST(ClinicalTimeExtensions, DateSourceDocumentInAnyCase) {
  for (const auto& [source, want] :
       {std::pair{"DOCUMENT", DateSource::Document}, std::pair{"document", DateSource::Document},
        std::pair{"documents", DateSource::Effective}, std::pair{"doc", DateSource::Effective}}) {
    const json payload = {{"time", {{"effective_start", "2024"}}},
                          {"extensions", {{"date_source", source}}}};
    const auto time = clinical_time::clinical_time("Claim", payload);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->date_source, want) << source;
  }
}

TEST(ClinicalTimeOfPayload, NodeTypeFromPayloadMembers) {
  struct Case {
    const char* payload;
    DateSource want;
  };
  // Each payload has both an event time and an effective start; which one wins
  // shows which node type was chosen.
  const Case cases[] = {
      {R"({"node_type":"Claim","time":{"event_time":"2024","effective_start":"2025"}})",
       DateSource::Effective},
      {R"({"claim_kind":null,"time":{"event_time":"2024","effective_start":"2025"}})",
       DateSource::Effective},
      {R"({"node_type":7,"claim_kind":1,"time":{"event_time":"2024","effective_start":"2025"}})",
       DateSource::Effective},
      {R"({"time":{"event_time":"2024","effective_start":"2025"}})", DateSource::Event},
      {R"({"summary":0,"time":{"event_time":"2024","effective_start":"2025"}})",
       DateSource::Observed},
      {R"({"payload":{"values":null},"time":{"event_time":"2024","effective_start":"2025"}})",
       DateSource::Observed},
  };
  for (const Case& c : cases) {
    const auto time = clinical_time::clinical_time_of_payload(json::parse(c.payload));
    ASSERT_TRUE(time) << c.payload;
    EXPECT_EQ(time->date_source, c.want) << c.payload;
  }
  EXPECT_EQ(as_str(DateSource::ClinicalDate), "clinical_date");
  EXPECT_EQ(as_str(DateSource::Entered), "entered");
}

TEST(ClinicalTimeOrEntered, PersonEnteredRecordsFallBackToEntryTime) {
  const json empty = json::object();
  const auto manual = clinical_time::clinical_time_or_entered("Claim", "MANUAL", empty, kMar05Ten);
  ASSERT_TRUE(manual);
  EXPECT_EQ(*manual, (ClinicalTime{"2024-03-05", kMar05Ten, DateSource::Entered}));
  EXPECT_EQ(manual->period_ms(), std::make_pair(kMar05Ten, kMar05Ten));
  // Even an entry time at noon is one instant, not the whole day.
  const auto noon =
      clinical_time::clinical_time_or_entered("Claim", "voice_journal", empty, kMar05Noon);
  ASSERT_TRUE(noon);
  EXPECT_EQ(noon->period_ms(), std::make_pair(kMar05Noon, kMar05Noon));

  EXPECT_FALSE(clinical_time::clinical_time_or_entered("Claim", "FHIR", empty, kMar05Ten));
  EXPECT_FALSE(clinical_time::clinical_time_or_entered("Claim", std::nullopt, empty, kMar05Ten));
  EXPECT_FALSE(clinical_time::clinical_time_or_entered("Claim", "app", empty,
                                                       std::numeric_limits<std::int64_t>::max()));
  const auto found = clinical_time::clinical_time_or_entered(
      "Claim", "app", json::parse(R"({"clinical_date":"2024"})"), kMar05Ten);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->date_source, DateSource::ClinicalDate);
}

TEST(PeriodMs, WholeDayMonthYearOrInstant) {
  using Period = std::pair<std::int64_t, std::int64_t>;
  struct Case {
    ClinicalTime time;
    Period want;
  };
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {{"2024-03-05", kMar05Noon, DateSource::Event},
       {kMar05Midnight, kMar05Midnight + 86'399'999}},
      // A timestamp exactly at noon UTC with a full date counts as its day.
      {{"2024-03-05", kMar05Noon, DateSource::Observed},
       {kMar05Midnight, kMar05Midnight + 86'399'999}},
      {{"2024-03-05", kMar05Ten, DateSource::Event}, {kMar05Ten, kMar05Ten}},
      {{"2024-03", kMar01Noon, DateSource::Event}, {kMar01Noon - 43'200'000, kApr01Midnight - 1}},
      {{"2024-12", 1733054400000, DateSource::Event}, {1733011200000, kJan2025Midnight - 1}},
      {{"2024", kJan01Noon, DateSource::Event}, {kJan01Noon - 43'200'000, kJan2025Midnight - 1}},
      {{"abcd", 43'200'000, DateSource::Event}, {0, 31'535'999'999}},  // read as 1970
      {{"2024-xx", kMar01Noon, DateSource::Event}, {kMar01Noon, kMar01Noon}},
      {{"2024-03-05T12", kMar05Noon, DateSource::Event}, {kMar05Noon, kMar05Noon}},
      {{"2024-03-05", min, DateSource::Event}, {min, min}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time.period_ms(), c.want) << c.time.date << " " << c.time.ms;
  }
}

TEST(InWindow, OverlapIsInclusive) {
  const std::optional<ClinicalTime> day = ClinicalTime{"2024-03-05", kMar05Noon, DateSource::Event};
  EXPECT_TRUE(clinical_time::in_window(day, kMar05Midnight - 1000, kMar05Midnight));
  EXPECT_FALSE(clinical_time::in_window(day, kMar05Midnight - 1000, kMar05Midnight - 1));
  EXPECT_TRUE(
      clinical_time::in_window(day, kMar05Midnight + 86'399'999, kMar05Midnight + 90'000'000));
  EXPECT_FALSE(
      clinical_time::in_window(day, kMar05Midnight + 86'400'000, kMar05Midnight + 90'000'000));
  EXPECT_FALSE(clinical_time::in_window(std::nullopt, 0, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace
}  // namespace qm_domain
