// Reading Health Event cards out of statements, and the statement test, with
// the clock pinned at Wednesday 2025-06-18 15:00 UTC and the shipped
// vocabulary (which knows knees, fingers and ankles as body places and
// migraines and headaches as symptoms).
#include "qm_vault/health_event/reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qm_base/testing.h"
#include "qm_base/unicode.h"
#include "qm_vault/health_event/statement.h"

namespace qm_vault::health_event {
namespace {

std::int64_t at(std::int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0) {
  const auto days = qm_base::days_from_civil(qm_base::CivilDate{y, mo, d});
  return *days * qm_base::kMillisPerDay + (h * 3600LL + mi * 60LL) * 1000;
}

const std::int64_t kNow = at(2025, 6, 18, 15);
using Opt = std::optional<std::string>;

struct ReadingCase {
  std::string text;
  EventKind kind;
  std::string title;
  Opt body_location;
  Opt laterality;
  Opt intensity;
  Opt someone_else;
  std::optional<EventTime> time;
};

TEST(ReadingTest, ExampleSentencesGiveTheirCards) {
  const EventTime now{kNow, DatePrecision::Instant, std::nullopt};
  const EventTime yesterday{at(2025, 6, 17), DatePrecision::Day, std::nullopt};
  const EventTime today{at(2025, 6, 18), DatePrecision::Day, std::nullopt};
  const std::vector<ReadingCase> cases = {
      {"I fell off my bike yesterday and hurt my left knee",
       EventKind::Injury,
       "Fell off my bike and hurt left knee",
       "left knee",
       "left",
       {},
       {},
       yesterday},
      {"I had a mild migraine this morning",
       EventKind::SymptomEpisode,
       "Mild migraine",
       {},
       {},
       "mild",
       {},
       today},
      {"My weight fell last week",
       EventKind::Other,
       "My weight fell",
       {},
       {},
       {},
       {},
       EventTime{at(2025, 6, 11), DatePrecision::Day, std::nullopt}},
      {"I fell asleep at 9 pm",
       EventKind::Other,
       "Fell asleep",
       {},
       {},
       {},
       {},
       EventTime{at(2025, 6, 17, 21), DatePrecision::Instant, std::nullopt}},
      {"Both my knees hurt",
       EventKind::Other,
       "Both knees hurt",
       "both knees",
       "bilateral",
       {},
       {},
       now},
      {"I cut my finger 2 days ago",
       EventKind::Injury,
       "Cut finger",
       "finger",
       {},
       {},
       {},
       EventTime{at(2025, 6, 16), DatePrecision::Day, std::nullopt}},
      {"My mom hurt her knee",
       EventKind::Injury,
       "My mom hurt her knee",
       {},
       {},
       {},
       "your mom",
       now},
      {"My mother fell", EventKind::Injury, "My mother fell", {}, {}, {}, "your mother", now},
      {"Mom tripped on the stairs",
       EventKind::Injury,
       "Mom tripped on the stairs",
       {},
       {},
       {},
       "your mom",
       now},
      {"Sam fell off a ladder", EventKind::Injury, "Sam fell off a ladder", {}, {}, {}, "Sam", now},
      {"I fell", EventKind::Injury, "Fell", {}, {}, {}, {}, now},
      {"Monday I fell",
       EventKind::Injury,
       "Fell",
       {},
       {},
       {},
       {},
       EventTime{at(2025, 6, 16), DatePrecision::Day, std::nullopt}},
      {"So my dog bit me", EventKind::Other, "So my dog bit me", {}, {}, {}, {}, now},
      {"Yesterday, I fell", EventKind::Injury, "", {}, {}, {}, {}, yesterday},
      {"I had a headache at 7 pm and",
       EventKind::SymptomEpisode,
       "Headache",
       {},
       {},
       {},
       {},
       EventTime{at(2025, 6, 17, 19), DatePrecision::Instant, std::nullopt}},
      {"  I sprained my right ankle  ",
       EventKind::Injury,
       "Sprained right ankle",
       "right ankle",
       "right",
       {},
       {},
       now},
      {"I was exposed to smoke from the wildfire",
       EventKind::EnvironmentalExposure,
       "Exposed to smoke from the wildfire",
       {},
       {},
       {},
       {},
       now},
      {"", EventKind::Other, "", {}, {}, {}, {}, now},
      {" \t ", EventKind::Other, "", {}, {}, {}, {}, now},
      // Typographic apostrophes are apostrophes: the lead-in is cut.
      {"I\u2019ve had a severe headache since yesterday",
       EventKind::SymptomEpisode,
       "Severe headache",
       {},
       {},
       "severe",
       {},
       yesterday},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.text);
    const EventReading r = read_event(c.text, kNow, 0);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.body_location, c.body_location);
    EXPECT_EQ(r.laterality, c.laterality);
    EXPECT_EQ(r.intensity, c.intensity);
    EXPECT_EQ(r.someone_else, c.someone_else);
    EXPECT_EQ(r.time, c.time);
  }
}

TEST(ReadingTest, LongTitlesAreCutByCharacters) {
  const std::string eighty =
      "the long walk through the old town felt strange and tiring all through the day ok";
  const EventReading r = read_event(eighty, kNow, 0);
  EXPECT_LE(qm_base::count_code_points(r.title), 60u);
  EXPECT_EQ(r.title, "The long walk through the old town felt strange and tiring");

  const std::string word(70, 'x');
  EXPECT_EQ(read_event(word, kNow, 0).title, "X" + std::string(59, 'x'));

  // Sixty-one two-byte letters: cut by code point, never inside one.
  std::string accents;
  for (int i = 0; i < 61; ++i) accents += "\u00e9";
  const EventReading wide = read_event(accents, kNow, 0);
  EXPECT_EQ(qm_base::count_code_points(wide.title), 60u);
}

TEST(ReadingTest, HostileTextsGiveWellFormedCards) {
  const std::vector<std::string> texts = {
      "I fell \xff\xfe yesterday",
      std::string(5000, 'a') + " fell",
      "My \xe2\x80 knee",
      "99999999999999999999 weeks ago at 99:99 for 99999999999999 years until sunday",
      "both both both both my my the in on at",
      std::string("I fell\0at 7 pm", 14),
  };
  for (const std::string& text : texts) {
    const EventReading r = read_event(text, kNow, 0);
    EXPECT_TRUE(qm_base::is_valid_utf8(r.title));
    EXPECT_LE(qm_base::count_code_points(r.title), 60u);
    (void)is_health_event_statement(text, kNow, -840);
  }
}

TEST(ReadingTest, VaguePastHasNoTime) {
  const EventReading r = read_event("I broke my arm as a kid", kNow, 0);
  EXPECT_TRUE(r.vague_past);
  EXPECT_FALSE(r.time.has_value());
  EXPECT_EQ(r.kind, EventKind::Injury);
}

TEST(ReadingTest, WordsKeepOffsetsAndApostrophes) {
  const auto words = word_spans("mom\u2019s knee-cap, x2");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].word, "mom\u2019s");
  EXPECT_EQ(words[1].word, "knee-cap");
  EXPECT_EQ(words[1].start, 8u);
  EXPECT_EQ(words[2].word, "x2");
  // "my mom’s knee" names your mom whichever apostrophe is typed.
  EXPECT_EQ(read_event("My mom\u2019s knee gave out", kNow, 0).someone_else, Opt("your mom"));
  EXPECT_EQ(read_event("My mom's knee gave out", kNow, 0).someone_else, Opt("your mom"));
}

TEST(StatementTest, ExampleSentences) {
  struct Case {
    std::string text;
    bool expected;
    std::int32_t offset = 0;
  };
  const std::vector<Case> cases = {
      {"Did I fall last week", false},
      {"I fell last week?", false},
      {"I didn't fall yesterday", false},
      {"I didn\u2019t fall yesterday", false},
      {"I didn\u2018t fall yesterday", false},
      {"I wasn\u2019t sick yesterday", false},
      {"I have not been sick", false},
      {"My mom fell yesterday", false},
      {"I fell yesterday", true},
      {"I fell", true},
      {"I fainted", true},
      {"My dad fainted", false},
      {"I had a headache yesterday", true},
      {"I had a headache", false},
      {"I have a headache today", false},
      {"I had a headache 1 minute ago", false},
      {"I had a headache 2 minutes ago", true},
      {"I've got a headache since last week", false},
      {"I\u2019ve got a headache since last week", false},
      {"I had a headache as a kid", true},
      {"I feel great today", false},
      {"I was exposed to smoke yesterday", true},
      {"   ", false},
      {"", false},
      {"I had a migraine yesterday", true, 2000},
      // "I've" and "I'm" are the speaker, not a person named I've.
      {"I've had a migraine since yesterday", true},
      {"I\u2019ve had a migraine since yesterday", true},
      {"I'd had a migraine yesterday", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_health_event_statement(c.text, kNow, c.offset), c.expected);
  }
}

TEST(StatementTest, OffsetsBeyondFourteenHoursAreClamped) {
  // Local time at +14 h is 2025-06-19 05:00; "at 4 am" lies an hour back
  // there, but 23 hours ahead at the unclamped +2000 minutes would not.
  for (std::int32_t offset : {840, 2000, 100000}) {
    EXPECT_EQ(is_health_event_statement("I had a headache at 4 am", kNow, offset),
              is_health_event_statement("I had a headache at 4 am", kNow, 840));
  }
  EXPECT_TRUE(is_past_tense("i walked"));
  EXPECT_FALSE(is_past_tense("i have walked"));
  EXPECT_FALSE(is_past_tense("i walk"));
}

}  // namespace
}  // namespace qm_vault::health_event
