// Time and date resolution of Health Event statements, against a pinned now:
// Wednesday 2025-06-18 15:00 UTC.
#include "qm_vault/health_event/event_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "health_event/patterns.h"
#include "qm_base/testing.h"

namespace qm_vault::health_event {
namespace {

std::int64_t at(std::int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0) {
  const auto days = qm_base::days_from_civil(qm_base::CivilDate{y, mo, d});
  return *days * qm_base::kMillisPerDay + (h * 3600LL + mi * 60LL) * 1000;
}

const std::int64_t kNow = at(2025, 6, 18, 15);
constexpr std::int64_t kHour = 3'600'000;

struct TimeCase {
  std::string text;
  std::optional<EventTime> expected;  // none: event_time_from_text gives none
  std::int32_t offset_minutes = 0;
};

EventTime day(std::int64_t ms, std::optional<std::int64_t> end = std::nullopt) {
  return {ms, DatePrecision::Day, end};
}
EventTime instant(std::int64_t ms, std::optional<std::int64_t> end = std::nullopt) {
  return {ms, DatePrecision::Instant, end};
}
EventTime month(std::int64_t ms) { return {ms, DatePrecision::Month, std::nullopt}; }
EventTime year(std::int64_t ms) { return {ms, DatePrecision::Year, std::nullopt}; }

TEST(EventTimeTest, WorkedExamplesResolveAsDesigned) {
  const std::vector<TimeCase> cases = {
      {"I fell on 2025-06-10", day(at(2025, 6, 10))},
      {"on 2025-02-30", instant(kNow)},
      {"on march 3rd", day(at(2025, 3, 3))},
      {"on december 3rd", day(at(2024, 12, 3))},
      {"in march", month(at(2025, 3, 1))},
      {"in july", month(at(2024, 7, 1))},
      {"last march", month(at(2025, 3, 1))},
      {"on March 3rd, 2021", day(at(2021, 3, 3))},
      {"the 4th of july 2020", day(at(2020, 7, 4))},
      {"in may 2019", month(at(2019, 5, 1))},
      {"back in 2019", year(at(2019, 1, 1))},
      {"2019", year(at(2019, 1, 1))},
      {"in 1850", std::nullopt},
      {"3 days ago", day(at(2025, 6, 15))},
      {"a couple of hours ago", instant(at(2025, 6, 18, 13))},
      {"a few weeks ago", day(at(2025, 5, 28))},
      {"2 months ago", month(at(2025, 4, 1))},
      {"5 years ago", year(at(2020, 1, 1))},
      {"30 seconds ago", std::nullopt},
      {"the day before yesterday", day(at(2025, 6, 16))},
      {"last night", day(at(2025, 6, 17))},
      {"yesterday evening", day(at(2025, 6, 17))},
      {"yesterday at 7 pm", instant(at(2025, 6, 17, 19))},
      {"last month at 7 pm", month(at(2025, 5, 1))},
      {"last year", year(at(2024, 1, 1))},
      {"on monday", day(at(2025, 6, 16))},
      {"on wednesday", day(at(2025, 6, 11))},
      {"at 7 pm", instant(at(2025, 6, 17, 19))},
      {"at 9 am", instant(at(2025, 6, 18, 9))},
      {"at 12 am", instant(at(2025, 6, 18, 0))},
      {"at 9:30 p.m.", instant(at(2025, 6, 17, 21, 30))},
      {"at 13:45", instant(at(2025, 6, 18, 13, 45))},
      {"at 25:00", std::nullopt},
      {"tomorrow", day(kNow + 24 * kHour)},
      {"next week", day(kNow + 24 * kHour)},
      {"next friday", day(kNow + 24 * kHour)},
      {"yesterday for about two hours", day(at(2025, 6, 17), at(2025, 6, 17, 2))},
      {"for two hours", instant(kNow, kNow)},
      {"for a couple of hours", instant(kNow, kNow)},
      {"last week for 10 days", day(at(2025, 6, 11), kNow)},
      {"yesterday all afternoon", instant(at(2025, 6, 17, 12), at(2025, 6, 17, 17))},
      {"last week all day", day(at(2025, 6, 11), at(2025, 6, 12))},
      {"all day", day(at(2025, 6, 18), kNow)},
      {"on june 2nd until monday", day(at(2025, 6, 2), at(2025, 6, 17))},
      {"since monday until yesterday", day(at(2025, 6, 17), at(2025, 6, 18))},
      {"when i was a kid", std::nullopt},
      {"once in 2019", year(at(2019, 1, 1))},
      {"today", day(at(2025, 6, 18, 14)), 600},
      {"today", day(at(2025, 6, 18, 10)), 2000},  // clamped to +840
      {"999999999999999 days ago", instant(kNow)},
      {"99999999999999999999 hours ago", instant(kNow)},
      {"\u0663 days ago", instant(kNow)},  // an Arabic-Indic digit is not read
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(event_time_from_text(c.text, kNow, c.offset_minutes), c.expected);
  }
}

TEST(EventTimeTest, CouplesAreCountedBeforeSingleArticles) {
  // The duration's count is "a couple of", not "a": leftmost-first order.
  auto caps = patterns::captures(patterns::duration_re(), "for a couple of hours");
  ASSERT_TRUE(caps.has_value());
  EXPECT_EQ(caps->str(1), "a couple of");
}

TEST(EventTimeTest, SpansAndVaguePast) {
  const std::string lowered = "last month at 7 pm";
  TimeResolution r = resolve_event_time(lowered, kNow, 0);
  EXPECT_EQ(r.spans, (std::vector<TextSpan>{{0, 10}, {11, 18}}));
  EXPECT_FALSE(r.vague_past);

  r = resolve_event_time("when i was a kid at 7 pm", kNow, 0);
  EXPECT_FALSE(r.time.has_value());
  EXPECT_TRUE(r.vague_past);
  EXPECT_EQ(r.spans, (std::vector<TextSpan>{{0, 16}}));

  // An impossible date keeps its span, so the statement is still dated.
  r = resolve_event_time("on 2025-02-30", kNow, 0);
  EXPECT_EQ(r.spans.size(), 1u);

  // Nothing at all: now, no span.
  r = resolve_event_time("i feel fine", kNow, 0);
  ASSERT_TRUE(r.time.has_value());
  EXPECT_EQ(*r.time, instant(kNow));
  EXPECT_TRUE(r.spans.empty());
}

TEST(EventTimeTest, DateChecksAtTheirPrecision) {
  EXPECT_FALSE(after_now(month(at(2025, 6, 1)), kNow, 0));
  EXPECT_TRUE(after_now(month(at(2025, 7, 1)), kNow, 0));
  EXPECT_FALSE(after_now(day(at(2025, 6, 18)), kNow, 0));
  EXPECT_TRUE(after_now(day(kNow + 24 * kHour), kNow, 0));
  EXPECT_TRUE(after_now(instant(kNow + 1), kNow, 0));

  const qm_base::CivilDate birth{1990, 5, 1};
  EXPECT_FALSE(before_birth(year(at(1990, 1, 1)), birth, 0));
  EXPECT_TRUE(before_birth(year(at(1989, 1, 1)), birth, 0));
  EXPECT_TRUE(before_birth(day(at(1990, 4, 30)), birth, 0));
  EXPECT_FALSE(before_birth(month(at(1990, 5, 1)), birth, 0));

  EXPECT_EQ(local_day(kNow, 600), (qm_base::CivilDate{2025, 6, 19}));
  EXPECT_EQ(local_day(-1, 0), (qm_base::CivilDate{1969, 12, 31}));
  EXPECT_FALSE(local_day(std::numeric_limits<std::int64_t>::max(), 0).has_value());
}

TEST(EventTimeTest, ExtremeClocksNeverStop) {
  for (std::int64_t now : {std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), std::int64_t{0}}) {
    for (const char* text : {"yesterday at 7 pm all afternoon", "10 years ago until monday",
                             "for 20 weeks", "2 months ago", "at 7 pm"}) {
      (void)event_time_from_text(text, now, -840);
      (void)event_time_from_text(text, now, 840);
    }
  }
}

TEST(EventTimeTest, PatternsCompileOnceAcrossThreads) {
  std::vector<const qm_base::Regex*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &patterns::until_re(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen.front());
}

}  // namespace
}  // namespace qm_vault::health_event
