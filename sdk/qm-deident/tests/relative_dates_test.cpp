// The relative date plan, earliest dates and date tokens.
#include "qm_deident/relative_dates.h"

#include <gtest/gtest.h>

namespace qm_deident {
namespace {

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) {
  return *days_from_civil(y, m, d);
}

// The resolved days of the plan as (matched text, civil day).
std::vector<std::pair<std::string, std::int64_t>> resolved(
    std::string_view text, const RelativeStrictOptions& options = {}) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& r : plan_relative_dates(text, options).resolved) {
    out.emplace_back(std::string(text.substr(r.start, r.end - r.start)), r.civil_day);
  }
  return out;
}

std::vector<std::pair<std::string, std::string_view>> tags(
    std::string_view text, const RelativeStrictOptions& options = {}) {
  std::vector<std::pair<std::string, std::string_view>> out;
  for (const auto& t : plan_relative_dates(text, options).tags) {
    out.emplace_back(std::string(text.substr(t.start, t.end - t.start)), t.tag);
  }
  return out;
}

using Days = std::vector<std::pair<std::string, std::int64_t>>;
using Tags = std::vector<std::pair<std::string, std::string_view>>;

TEST(RelativeDatePlan, DayFirstOrderIsSettledForTheWholeText) {
  EXPECT_EQ(resolved("on 03/04/2020 and 05/06/2020"),
            (Days{{"03/04/2020", day(2020, 3, 4)}, {"05/06/2020", day(2020, 5, 6)}}));
  EXPECT_EQ(resolved("on 03/04/2020 and 05/06/2020, also 25/12/2019"),
            (Days{{"03/04/2020", day(2020, 4, 3)},
                  {"05/06/2020", day(2020, 6, 5)},
                  {"25/12/2019", day(2019, 12, 25)}}));
}

TEST(RelativeDatePlan, InvalidDatesAndWeekdays) {
  EXPECT_EQ(tags("2020-02-30 and February 31, 2020"),
            (Tags{{"2020-02-30", kDateInvalidTag}, {"February 31, 2020", kDateInvalidTag}}));
  EXPECT_EQ(resolved("Monday, March 5, 2020"), (Days{{"Monday, March 5, 2020", day(2020, 3, 5)}}));
  EXPECT_EQ(resolved("Tues 3/4/2020"), (Days{{"Tues 3/4/2020", day(2020, 3, 4)}}));
  EXPECT_EQ(resolved("5Monday, March 5, 2020"), (Days{{"March 5, 2020", day(2020, 3, 5)}}));
  EXPECT_EQ(weekday_start("x Friday 2020", 9), 2u);
  EXPECT_EQ(weekday_start("x Fried 2020", 8), 8u);
}

TEST(RelativeDatePlan, CompactYearsBeyondTheReferenceAreNoDates) {
  RelativeStrictOptions options;
  options.reference_day = day(2021, 6, 1);
  const auto plan = plan_relative_dates("codes 20990101 and 20200101", options);
  ASSERT_EQ(plan.resolved.size(), 1u);
  EXPECT_EQ(plan.resolved[0].civil_day, day(2020, 1, 1));
  EXPECT_TRUE(plan.tags.empty());
}

TEST(RelativeDatePlan, TwoDigitYears) {
  RelativeStrictOptions ref;
  ref.reference_day = day(2024, 6, 1);
  EXPECT_EQ(resolved("seen 3/4/85", ref), (Days{{"3/4/85", day(1985, 3, 4)}}));
  EXPECT_EQ(tags("seen 3/4/27", ref), (Tags{{"3/4/27", kDateAmbiguousTag}}));
  RelativeStrictOptions with_median = ref;
  with_median.median_day = day(2020, 1, 1);
  EXPECT_EQ(resolved("seen 3/4/27", with_median), (Days{{"3/4/27", day(2027, 3, 4)}}));
  EXPECT_EQ(tags("My mother had surgery 3/4/27", with_median),
            (Tags{{"3/4/27", kDateAmbiguousTag}}));
  RelativeStrictOptions born;
  born.birth_year = 1950;
  EXPECT_EQ(resolved("seen 3/4/40", born), (Days{{"3/4/40", day(2040, 3, 4)}}));
  // The text's own upper median: the dates of 2019 and 2021 put 27 in 2027.
  EXPECT_EQ(resolved("2019-01-01, 2021-01-01, 2021-02-01 then 3/4/27", ref).back(),
            (std::pair<std::string, std::int64_t>{"3/4/27", day(2027, 3, 4)}));
  const auto plan = plan_relative_dates("seen 3/4/85 and 25/12/2019 and 13/4/85", ref);
  EXPECT_EQ(plan.century_starts, (std::vector<std::size_t>{5, 31}));
  // Day first: 3/4/85 is swapped to 3 April.
  EXPECT_EQ(plan.resolved[0].civil_day, day(1985, 4, 3));
  EXPECT_EQ(plan.resolved[2].civil_day, day(1985, 4, 13));
}

TEST(RelativeDatePlan, DatesInsideRecordNumbersGoWithTheNumber) {
  // The date inside a longer cued value is not a date of its own, so no
  // tail of the record number is left beside a date token.
  const auto plan = plan_relative_dates("MRN: 2020-03-05-1234 seen 2020-03-06", {});
  ASSERT_EQ(plan.resolved.size(), 1u);
  EXPECT_EQ(plan.resolved[0].civil_day, day(2020, 3, 6));
  EXPECT_TRUE(plan_relative_dates("MRN: 20200305", {}).resolved.empty());
  EXPECT_TRUE(plan_relative_dates("Account 3/4/85-77", {}).resolved.empty());
  // A value that is exactly a date stays a date.
  EXPECT_EQ(plan_relative_dates("MRN: 2020-03-05", {}).resolved.size(), 1u);
}

TEST(RelativeDatePlan, LooseNumbersAndBirthDates) {
  EXPECT_EQ(tags("v 2019.11"), (Tags{{"2019.11", kDateAmbiguousTag}}));
  EXPECT_EQ(resolved("DOB 03021948"), (Days{{"03021948", day(1948, 3, 2)}}));
}

TEST(EarliestDate, LeavesBirthDatesOut) {
  EXPECT_EQ(earliest_date_civil_day("DOB 1948-03-02. Seen 2020-01-05."), day(2020, 1, 5));
  EXPECT_EQ(earliest_date_civil_day("no dates here"), std::nullopt);
  EXPECT_EQ(earliest_date_civil_day("Seen 2020-01-051230"), day(2020, 1, 5));
  EXPECT_EQ(earliest_date_civil_day("March 2020 and 2020-03-05"), day(2020, 3, 1));
  RelativeStrictOptions ref;
  ref.reference_day = day(2024, 6, 1);
  EXPECT_EQ(earliest_date_civil_day_with("DOB 1948-03-02. Seen 3/4/85 and 2020-01-05", ref),
            day(1985, 3, 4));
  EXPECT_EQ(earliest_date_civil_day_with("Seen 25/12/2019 and 03/04/2020", ref), day(2019, 12, 25));
  EXPECT_EQ(earliest_date_civil_day_with("Seen 2020-02-30", ref), std::nullopt);
}

TEST(DateTokens, RegionsAndEscaping) {
  const std::string_view text = "day+12, day-3 and day+12~m at day+12T10:30";
  EXPECT_EQ(date_token_regions(text),
            (std::vector<ByteRange>{{0, 6}, {8, 13}, {18, 26}, {30, 36}}));
  for (const std::string_view none : {"today+3", "day+", "day12", "day+12abc", "Monday+3"}) {
    EXPECT_TRUE(date_token_regions(none).empty()) << none;
  }
  EXPECT_EQ(escape_date_tokens("Seen day+3 and day-1~m"), "Seen day +3 and day -1~m");
  EXPECT_EQ(escape_date_tokens("no tokens"), "no tokens");
  EXPECT_TRUE(date_token_regions(escape_date_tokens(text)).empty());
}

}  // namespace
}  // namespace qm_deident
