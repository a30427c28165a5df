// Civil days, validity, month words, the time and compact recognisers, the
// reading of a date text and the tier-2 shifter.
#include "qm_deident/calendar.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm_deident {
namespace {

TEST(CivilDays, KnownDaysAndRoundTrips) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 2, 29), 11016);
  EXPECT_EQ(days_from_civil(1800, 1, 1), -62091);
  EXPECT_EQ(days_from_civil(2200, 12, 31), 84370);
  EXPECT_EQ(days_from_civil(2020, 3, 5), 18326);
  EXPECT_EQ(civil_from_days(-62091), (CivilDate{1800, 1, 1}));
  EXPECT_EQ(days_from_civil(2020, 13, 1), days_from_civil(2021, 1, 1));
  EXPECT_EQ(days_from_civil(2020, 15, 1), days_from_civil(2021, 3, 1));
  EXPECT_EQ(days_from_civil(2020, 0, 1), days_from_civil(2019, 12, 1));
  for (std::int64_t day = -800000; day <= 800000; day += 997) {
    const auto d = civil_from_days(day);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(days_from_civil(d->year, d->month, d->day), day);
  }
}

TEST(CivilDays, FarDaysAreMalformedNotOverflowed) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(days_from_civil(kMax, 1, 1), std::nullopt);
  EXPECT_EQ(days_from_civil(2020, kMax, kMax), std::nullopt);
  EXPECT_EQ(days_from_civil(kMin, kMin, kMin), std::nullopt);
  EXPECT_EQ(civil_from_days(kMin), std::nullopt);
  EXPECT_EQ(civil_from_days(1'000'000'001), std::nullopt);
  EXPECT_TRUE(civil_from_days(1'000'000'000).has_value());
  EXPECT_EQ(shift_date_text("9223372036854775807-01-01", 5), std::nullopt);
  EXPECT_EQ(shift_date_text("2020-03-05", kMax), std::nullopt);
  EXPECT_EQ(shift_date_text("2020-03-05", kMin), std::nullopt);
  EXPECT_EQ(shift_date_text("1/9223372036854775807/2020", 1), std::nullopt);
  EXPECT_EQ(parse_date_civil_day("2020-9223372036854775807-01", false), std::nullopt);
}

TEST(CivilDays, Validity) {
  EXPECT_FALSE(is_valid_civil_date(1799, 12, 31));
  EXPECT_FALSE(is_valid_civil_date(2201, 1, 1));
  EXPECT_FALSE(is_valid_civil_date(1900, 2, 29));
  EXPECT_FALSE(is_valid_civil_date(2100, 2, 29));
  EXPECT_TRUE(is_valid_civil_date(2000, 2, 29));
  EXPECT_TRUE(is_valid_civil_date(1800, 1, 1));
  EXPECT_TRUE(is_valid_civil_date(2200, 12, 31));
  EXPECT_FALSE(is_valid_civil_date(2020, 4, 31));
  EXPECT_FALSE(is_valid_civil_date(2020, 0, 1));
}

TEST(MonthNames, ExactLowerCaseWords) {
  EXPECT_EQ(month_from_name("sept"), 9);
  EXPECT_EQ(month_from_name("août"), 8);
  EXPECT_EQ(month_from_name("aout"), 8);
  EXPECT_EQ(month_from_name("märz"), 3);
  EXPECT_EQ(month_from_name("diciembre"), 12);
  EXPECT_EQ(month_from_name("SEPT"), std::nullopt);
  EXPECT_EQ(month_from_name("sept."), std::nullopt);
  EXPECT_EQ(month_from_name("déc"), std::nullopt);
  EXPECT_EQ(month_from_name("setiembre"), std::nullopt);
}

TEST(TimeSuffix, TakesZonesOnlyAfterABlank) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> end;
  };
  const Case cases[] = {
      {"10:30 pm EST", 12}, {"10:30pm", 7},         {"10:30 est", 5}, {"10:30 Z", 7},
      {"10:30Z", 6},        {"10:3", std::nullopt}, {"10:30:5", 5},   {"10:30:15", 8},
      {"9:05 AM", 7},       {"10:30 amx", 5},       {"10:30EST", 5},  {"123:45", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time_suffix_at(c.text, 0), c.end) << c.text;
}

TEST(CompactDatetime, AcceptsHl7FormsAndRejectsTheRest) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    std::optional<std::size_t> end;
  };
  const Case cases[] = {
      {"20200305", 0, 8},
      {"2020030514", 0, 10},
      {"20200305143000.25+0100", 0, 22},
      {"20200305T1030", 0, 8},
      {"20200305T", 0, 8},
      {"20200230", 0, std::nullopt},
      {"2020030524", 0, std::nullopt},
      {"202003051", 0, std::nullopt},
      {"x20200305", 1, std::nullopt},
      {"20200305abc", 0, std::nullopt},
      {"20200305Tab", 0, std::nullopt},
      {"20200305.5", 0, std::nullopt},
      {"|20200305|", 1, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_datetime_at(c.text, c.pos), c.end) << c.text;
}

TEST(DateParts, SplittingDottedAndWorded) {
  EXPECT_EQ(split_three_numbers("+1/-2/3", '/'), (std::array<std::int64_t, 3>{1, -2, 3}));
  EXPECT_EQ(split_three_numbers("1/2", '/'), std::nullopt);
  EXPECT_EQ(split_three_numbers("1/2/3/4", '/'), std::nullopt);
  EXPECT_EQ(split_three_numbers("1//3", '/'), std::nullopt);
  EXPECT_EQ(split_three_numbers("1/2/99999999999999999999", '/'), std::nullopt);
  EXPECT_EQ(dotted_date_parts("2020.3.5"), (CivilDate{2020, 3, 5}));
  EXPECT_EQ(dotted_date_parts("31.13.2020"), (CivilDate{2020, 13, 31}));
  EXPECT_EQ(dotted_date_parts("1.2.3"), std::nullopt);
  EXPECT_EQ(dotted_date_parts("5.3.1799"), std::nullopt);
  const auto w = worded_date_parts("Thursday, 5th of MÄRZ, 2020");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->year, 2020);
  EXPECT_EQ(w->month, 3);
  EXPECT_EQ(w->day, 5);
  EXPECT_EQ(worded_date_parts("May 5"), std::nullopt);
}

TEST(ParseDate, WorkedExamples) {
  using P = DatePrecision;
  struct Case {
    std::string_view text;
    bool day_first;
    std::optional<ParsedDate> want;
  };
  const auto day = [](std::int64_t y, std::int64_t m, std::int64_t d, P p = P::Day) {
    return std::optional<ParsedDate>(ParsedDate{*days_from_civil(y, m, d), p});
  };
  const Case cases[] = {
      {"2020-03-05 10:30 am", false, ParsedDate{18326, P::Day}},
      {"03/05/2020", false, day(2020, 3, 5)},
      {"13/05/2020", false, day(2020, 5, 13)},
      {"03/05/2020", true, day(2020, 5, 3)},
      {"2020/03/05", true, day(2020, 3, 5)},
      {"2020-02-30", false, std::nullopt},
      {"202003", false, day(2020, 3, 1, P::Month)},
      {"20200305143000", false, day(2020, 3, 5)},
      {"03.2020", false, day(2020, 3, 1, P::Month)},
      {"3/2020", false, day(2020, 3, 1, P::Month)},
      {"2020-03", false, day(2020, 3, 1, P::Month)},
      {"2020-13", false, std::nullopt},
      {"5th of March, 2020", false, day(2020, 3, 5)},
      {"March 2020", false, day(2020, 3, 1, P::Month)},
      {"2020", false, std::nullopt},
      {"31.12.2020", false, day(2020, 12, 31)},
      {"31.13.2020", false, std::nullopt},
      {"5JAN2020", false, day(2020, 1, 5)},
      {"05jan2020", false, day(2020, 1, 5)},
      {"05xyz2020", false, std::nullopt},
      {" 10:30", false, std::nullopt},
      {"February 31, 2020", false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_date_civil_day(c.text, c.day_first), c.want) << c.text;
}

TEST(ShiftDate, WorkedExamples) {
  struct Case {
    std::string_view text;
    std::int64_t offset;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"2020-03-05", 5, "2020-03-10"},  {"2020-12-30 23:59", 5, "2021-01-04"},
      {"03/05/2020", 5, "03/10/2020"},  {"13/05/2020", 5, "2020-05-18"},
      {"05.03.2020", 5, "2020-03-10"},  {"March 5, 2020", 5, "2020-03-10"},
      {"March 2020", 5, "2020-03-06"},  {"2020-03", 5, "2020-03"},
      {"2020-03", 40, "2020-04"},       {"not a date", 5, std::nullopt},
      {"2020-02-27", 3, "2020-03-01"},  {"2020-12-31", 1, "2021-01-01"},
      {"2021-01-01", -1, "2020-12-31"}, {"2020-03-31", -31, "2020-02-29"},
      {"3/4/85", 0, "03/04/0085"},      {"2020-3-5", 0, "2020-03-05"},
      {"20200305", -5, "2020-02-29"},
  };
  for (const auto& c : cases) EXPECT_EQ(shift_date_text(c.text, c.offset), c.want) << c.text;
}

}  // namespace
}  // namespace qm_deident
