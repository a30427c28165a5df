// Tests for calendar arithmetic, "%Y-%m-%d" and RFC 3339 texts, and clocks.
#include "qm_base/time.h"

#include <gtest/gtest.h>

#include <limits>

#include "qm_base/result.h"

namespace qm_base {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

TEST(CivilDays, KnownDatesMapToTheirDayNumbersAndBack) {
  struct Case {
    CivilDate date;
    int64_t days;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},      {{2000, 3, 1}, 11017},
      {{2024, 2, 29}, 19782}, {{1900, 2, 28}, -25509},   {{1900, 3, 1}, -25508},
      {{1, 1, 1}, -719162},   {{9999, 12, 31}, 2932896}, {{0, 3, 1}, -719468},
      {{0, 1, 1}, -719528},   {{-1, 12, 31}, -719529},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.date), c.days) << format_ymd(c.date);
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
  }
}

TEST(CivilDays, EveryDayOfFourHundredYearsRoundTrips) {
  // One full Gregorian cycle on each side of year 0 covers every leap rule.
  const int64_t first = *days_from_civil({-400, 1, 1});
  const int64_t last = *days_from_civil({400, 12, 31});
  CivilDate previous = civil_from_days(first - 1);
  for (int64_t day = first; day <= last; ++day) {
    const CivilDate date = civil_from_days(day);
    ASSERT_TRUE(is_valid_date(date)) << day;
    ASSERT_EQ(days_from_civil(date), day);
    ASSERT_LT(previous, date);
    previous = date;
  }
}

TEST(CivilDays, ExtremeDayNumbersConvertWithoutOverflow) {
  for (int64_t day : {kInt64Max, kInt64Min, kInt64Max - 1, kInt64Min + 1}) {
    const CivilDate date = civil_from_days(day);
    EXPECT_TRUE(is_valid_date(date));
    EXPECT_EQ(days_from_civil(date), day);
  }
  EXPECT_EQ(days_from_civil({kInt64Max, 12, 31}), std::nullopt);
  EXPECT_EQ(days_from_civil({kInt64Min, 1, 1}), std::nullopt);
  EXPECT_EQ(add_days(kInt64Max, 1), std::nullopt);
  EXPECT_EQ(add_days(kInt64Min, -1), std::nullopt);
  EXPECT_EQ(add_days(10, -11), -1);
  EXPECT_EQ(unix_millis_from_days(kInt64Max / 1000), std::nullopt);
  EXPECT_EQ(unix_millis_from_days(-1), -kMillisPerDay);
}

TEST(CivilDays, LeapYearsFollowTheGregorianRules) {
  for (int64_t year : {2024, 2000, 1600, 0, -4, -400}) EXPECT_TRUE(is_leap_year(year)) << year;
  for (int64_t year : {2023, 1900, 2100, -1, -100}) EXPECT_FALSE(is_leap_year(year)) << year;
  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(1900, 2), 28u);
  EXPECT_EQ(days_in_month(2023, 4), 30u);
  EXPECT_EQ(days_in_month(2023, 13), 0u);
  EXPECT_FALSE(is_valid_date({2023, 2, 29}));
  EXPECT_FALSE(is_valid_date({2023, 0, 1}));
  EXPECT_FALSE(is_valid_date({2023, 1, 0}));
  EXPECT_EQ(days_from_civil({2023, 2, 29}), std::nullopt);
}

TEST(CivilDays, InstantsFloorToTheirUtcDay) {
  EXPECT_EQ(days_from_unix_millis(0), 0);
  EXPECT_EQ(days_from_unix_millis(-1), -1);
  EXPECT_EQ(days_from_unix_millis(kMillisPerDay - 1), 0);
  EXPECT_EQ(days_from_unix_millis(kInt64Min), floor_div(kInt64Min, kMillisPerDay));
  EXPECT_EQ(days_from_unix_seconds(-86400), -1);
  EXPECT_EQ(days_from_unix_seconds(-86401), -2);
  // The last millisecond of 30 April 2024 (UTC) and the first of 1 May.
  EXPECT_EQ(format_ymd(civil_from_days(days_from_unix_millis(1714521599999))), "2024-04-30");
  EXPECT_EQ(format_ymd(civil_from_days(days_from_unix_millis(1714548600000))), "2024-05-01");
  EXPECT_EQ(floor_mod(-7, 3), 2);
  EXPECT_THROW(floor_div(1, 0), ProgrammingError);
}

TEST(CivilDays, MakeAndFromUnixMsGiveOnlyRealDays) {
  EXPECT_EQ(CivilDate::make(2024, 2, 29), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(CivilDate::make(-400, 2, 29), (CivilDate{-400, 2, 29}));
  for (const CivilDate bad :
       {CivilDate{2023, 2, 29}, CivilDate{1900, 2, 29}, CivilDate{2020, 13, 1},
        CivilDate{2020, 4, 31}, CivilDate{2020, 1, 0}, CivilDate{2020, 0, 1}}) {
    EXPECT_EQ(CivilDate::make(bad.year, bad.month, bad.day), std::nullopt) << bad.month;
  }
  EXPECT_EQ(CivilDate::from_unix_ms(0), (CivilDate{1970, 1, 1}));
  EXPECT_EQ(CivilDate::from_unix_ms(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(CivilDate::from_unix_ms(1'709'164'800'000), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(CivilDate::from_unix_ms(253'402'300'800'000), (CivilDate{10000, 1, 1}));
  EXPECT_TRUE(is_valid_date(CivilDate::from_unix_ms(kInt64Min)));
  EXPECT_TRUE(is_valid_date(CivilDate::from_unix_ms(kInt64Max)));
}

TEST(CivilDays, MonthsBeforeClampsTheDay) {
  struct Case {
    CivilDate from;
    uint32_t months;
    CivilDate expected;
  };
  const Case cases[] = {
      {{2024, 3, 31}, 1, {2024, 2, 29}},  {{2024, 3, 31}, 36, {2021, 3, 31}},
      {{2024, 2, 29}, 36, {2021, 2, 28}}, {{2024, 1, 15}, 0, {2024, 1, 15}},
      {{2024, 1, 31}, 2, {2023, 11, 30}}, {{1, 1, 1}, 1, {0, 12, 1}},
      {{1, 3, 15}, 27, {-2, 12, 15}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.from.months_before(c.months), c.expected)
        << format_ymd(c.from) << " - " << c.months;
  }
}

TEST(CivilDays, MonthsBeforeDoesNotOverflowAtExtremes) {
  constexpr uint32_t kMostMonths = std::numeric_limits<uint32_t>::max();
  // 2^32 - 1 months are 357913941 years and 3 months.
  EXPECT_EQ((CivilDate{9999, 12, 31}).months_before(kMostMonths),
            (CivilDate{9999 - 357'913'941, 9, 30}));
  const CivilDate int32_lowest{std::numeric_limits<int32_t>::min(), 1, 1};
  EXPECT_EQ(int32_lowest.months_before(kMostMonths),
            (CivilDate{int64_t{std::numeric_limits<int32_t>::min()} - 357'913'942, 10, 1}));
  // Below the lowest year: held at its first day, before every other date.
  const CivilDate lowest{kInt64Min, 1, 1};
  EXPECT_EQ(lowest.months_before(kMostMonths), lowest);
  EXPECT_EQ((CivilDate{kInt64Min + 5, 6, 15}).months_before(kMostMonths), lowest);
  EXPECT_EQ((CivilDate{kInt64Min, 3, 10}).months_before(2), (CivilDate{kInt64Min, 1, 10}));
  const CivilDate highest{kInt64Max, 12, 31};
  EXPECT_LT(highest.months_before(kMostMonths), highest);
  EXPECT_EQ(highest.months_before(0), highest);
}

TEST(CivilDays, CivilTimeOfAnInstantAppliesTheOffset) {
  const auto utc = civil_from_unix(UnixTime{1709699400, 5});  // 2024-03-06T04:30:00Z
  ASSERT_TRUE(utc);
  EXPECT_EQ(*utc, (CivilDateTime{{2024, 3, 6}, 4, 30, 0, 5}));
  const auto new_york = civil_from_unix(UnixTime{1709699400, 0}, -5 * 3600);
  ASSERT_TRUE(new_york);
  EXPECT_EQ(*new_york, (CivilDateTime{{2024, 3, 5}, 23, 30, 0, 0}));
  EXPECT_EQ(civil_from_unix(UnixTime{kInt64Max, 0}, 1), std::nullopt);
}

TEST(Weekdays, DayNumbersGiveWeekdaysAndNames) {
  EXPECT_EQ(weekday_from_days(0), Weekday::Thursday);
  EXPECT_EQ(weekday_from_days(-1), Weekday::Wednesday);
  EXPECT_EQ(weekday_from_days(-4), Weekday::Sunday);
  EXPECT_EQ(weekday_from_days(19787), Weekday::Tuesday);  // 2024-03-05
  EXPECT_EQ(weekday_from_days(kInt64Min), weekday_from_days(kInt64Min + 7));
  EXPECT_EQ(weekday_name(Weekday::Monday), "Monday");
  EXPECT_EQ(weekday_name(Weekday::Sunday), "Sunday");
  EXPECT_EQ(weekday_short_name(Weekday::Wednesday), "Wed");
  EXPECT_EQ(month_name(1), "January");
  EXPECT_EQ(month_name(12), "December");
  EXPECT_EQ(month_short_name(9), "Sep");
  EXPECT_EQ(month_name(0), "");
  EXPECT_EQ(month_short_name(13), "");
}

TEST(YmdText, ParsesOnlyStrictExistingDates) {
  EXPECT_EQ(parse_ymd("2024-02-29"), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(parse_ymd("0000-01-01"), (CivilDate{0, 1, 1}));
  EXPECT_EQ(parse_ymd("9999-12-31"), (CivilDate{9999, 12, 31}));
  for (const char* bad :
       {"2023-02-29", "2024-3-05", "2024-03-5", "24-03-05", "20240-03-05", "2024/03/05",
        "2024-03-05T00", " 2024-03-05", "2024-13-01", "2024-00-10", "2024-01-00", "", "+2024-03-05",
        "2024-03-0a", "2024-03-", "２０２４-03-05"}) {
    EXPECT_EQ(parse_ymd(bad), std::nullopt) << bad;
  }
}

TEST(YmdText, FormatsYearsOutsideFourDigitsWithASign) {
  EXPECT_EQ(format_ymd({2024, 3, 5}), "2024-03-05");
  EXPECT_EQ(format_ymd({7, 1, 9}), "0007-01-09");
  EXPECT_EQ(format_ymd({-1, 12, 31}), "-0001-12-31");
  EXPECT_EQ(format_ymd({10000, 1, 1}), "+10000-01-01");
  EXPECT_EQ(format_ymd({kInt64Min, 1, 1}), "-9223372036854775808-01-01");
  EXPECT_EQ(format_year(-262143), "-262143");
  EXPECT_THROW(format_ymd({2023, 2, 29}), ProgrammingError);

  // The signed form reads back what format_ymd writes.
  for (const CivilDate date : {CivilDate{-1, 12, 31}, CivilDate{10000, 1, 1},
                               CivilDate{-262143, 1, 1}, CivilDate{2024, 2, 29}}) {
    EXPECT_EQ(parse_ymd(format_ymd(date), YearForm::Signed), date) << format_ymd(date);
  }
  EXPECT_EQ(parse_ymd("+10000-01-01"), std::nullopt);
  EXPECT_EQ(parse_ymd("-001-01-01", YearForm::Signed), std::nullopt);
  EXPECT_EQ(parse_ymd("+1234567890123456789-01-01", YearForm::Signed), std::nullopt);
}

struct Rfc3339Case {
  const char* text;
  int64_t millis;
  uint32_t nanos;
  int32_t offset_seconds;
  bool zulu;
};

TEST(Rfc3339Text, ParsesInstantsAndOffsets) {
  const Rfc3339Case cases[] = {
      {"2024-03-05T23:30:00-05:00", 1709699400000, 0, -18000, false},
      {"1985-04-12T23:20:50.52Z", 482196050520, 520000000, 0, true},
      {"1996-12-19T16:39:57-08:00", 851042397000, 0, -28800, false},
      {"1937-01-01T12:00:27.87+00:20", -1041337172130, 870000000, 1200, false},
      {"1970-01-01t00:00:00z", 0, 0, 0, true},
      {"1969-12-31T23:59:59.999+00:00", -1, 999000000, 0, false},
      {"2024-01-01T00:00:00.123456789123Z", 1704067200123, 123456789, 0, true},
      {"2024-01-01T00:00:00.000000001Z", 1704067200000, 1, 0, true},
      {"0000-01-01T00:00:00+23:59", -62167305540000, 0, 86340, false},
      // A leap second lands on the next minute.
      {"1990-12-31T23:59:60Z", 662688000000, 0, 0, true},
      {"1990-12-31T23:59:60.5Z", 662688000500, 500000000, 0, true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->unix_millis(), c.millis) << c.text;
    EXPECT_EQ(parsed->instant.nanos, c.nanos) << c.text;
    EXPECT_EQ(parsed->offset_seconds, c.offset_seconds) << c.text;
    EXPECT_EQ(parsed->zulu, c.zulu) << c.text;
  }
}

TEST(Rfc3339Text, RefusesEveryDeviation) {
  for (const char* bad : {
           "2024-03-05 23:30:00Z",       // space separator
           "2024-03-05T23:30Z",          // no seconds
           "2024-03-05T23:30:00",        // no offset
           "2024-03-05T24:00:00Z",       // hour 24
           "2024-03-05T23:60:00Z",       // minute 60
           "2024-03-05T23:30:61Z",       // second 61
           "2024-02-30T00:00:00Z",       // no such day
           "2024-03-05T23:30:00+0500",   // offset without colon
           "2024-03-05T23:30:00+05",     // offset without minutes
           "2024-03-05T23:30:00+24:00",  // offset hour 24
           "2024-03-05T23:30:00+05:60",  // offset minute 60
           "2024-03-05T23:30:00.Z",      // empty fraction
           "2024-03-05T23:30:00,5Z",     // comma fraction
           "2024-03-05T23:30:00Zjunk",   // trailing text
           "2024-03-05T23:30:00Z ",      // trailing space
           "2024-03-05T3:30:00Z",        // one-digit hour
           "+2024-03-05T23:30:00Z",      // signed year
           "2024-03-05",                 // date only
           "",
       }) {
    EXPECT_EQ(parse_rfc3339(bad), std::nullopt) << bad;
  }
}

TEST(Rfc3339Text, FormatsWithTheChosenFractionAndSuffix) {
  struct Case {
    UnixTime instant;
    SecondsFormat format;
    bool use_z;
    int32_t offset_minutes;
    const char* expected;
  };
  const Case cases[] = {
      {UnixTime::from_unix_millis(0), SecondsFormat::AutoSi, false, 0, "1970-01-01T00:00:00+00:00"},
      {UnixTime::from_unix_millis(1500), SecondsFormat::AutoSi, false, 0,
       "1970-01-01T00:00:01.500+00:00"},
      {UnixTime::from_unix_millis(-1), SecondsFormat::AutoSi, false, 0,
       "1969-12-31T23:59:59.999+00:00"},
      {UnixTime{0, 1000}, SecondsFormat::AutoSi, false, 0, "1970-01-01T00:00:00.000001+00:00"},
      {UnixTime{0, 1}, SecondsFormat::AutoSi, true, 0, "1970-01-01T00:00:00.000000001Z"},
      {UnixTime{1791883800, 999999999}, SecondsFormat::Secs, true, 0, "2026-10-13T09:30:00Z"},
      {UnixTime{1791883800, 250000000}, SecondsFormat::Millis, true, 0, "2026-10-13T09:30:00.250Z"},
      {UnixTime{1791883800, 123456789}, SecondsFormat::Micros, true, 0,
       "2026-10-13T09:30:00.123456Z"},
      {UnixTime{1791883800, 0}, SecondsFormat::Nanos, true, 0, "2026-10-13T09:30:00.000000000Z"},
      {UnixTime{1709699400, 0}, SecondsFormat::Secs, true, -300, "2024-03-05T23:30:00-05:00"},
      {UnixTime{0, 0}, SecondsFormat::Secs, false, 1439, "1970-01-01T23:59:00+23:59"},
      {UnixTime{*unix_seconds_from_days(*days_from_civil({10000, 1, 1})), 0}, SecondsFormat::Secs,
       true, 0, "+10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.instant, c.format, c.use_z, c.offset_minutes), c.expected);
  }
  EXPECT_EQ(format_rfc3339(UnixTime{kInt64Max, 0}, SecondsFormat::Secs, true, 1), std::nullopt);
  EXPECT_THROW(format_rfc3339(UnixTime{0, 1'000'000'000}, SecondsFormat::Secs, true),
               ProgrammingError);
  EXPECT_THROW(format_rfc3339(UnixTime{0, 0}, SecondsFormat::Secs, true, 1440), ProgrammingError);
}

TEST(Rfc3339Text, FormattedTextsParseBackToTheSameInstant) {
  for (const int64_t millis :
       {int64_t{0}, int64_t{-1}, int64_t{951782400000}, int64_t{253402214399999},
        int64_t{-62135596800000}, int64_t{1709699400123}}) {
    const UnixTime instant = UnixTime::from_unix_millis(millis);
    for (const int32_t offset : {0, -720, 345}) {
      const auto text = format_rfc3339(instant, SecondsFormat::AutoSi, true, offset);
      ASSERT_TRUE(text);
      const auto parsed = parse_rfc3339(*text);
      ASSERT_TRUE(parsed) << *text;
      EXPECT_EQ(parsed->unix_millis(), millis) << *text;
      EXPECT_EQ(parsed->offset_seconds, offset * 60) << *text;
    }
  }
}

TEST(UnixTimes, MillisecondsFloorAndOverflowIsReported) {
  EXPECT_EQ(UnixTime::from_unix_millis(-1), (UnixTime{-1, 999000000}));
  EXPECT_EQ(UnixTime::from_unix_millis(-1000), (UnixTime{-1, 0}));
  EXPECT_EQ(UnixTime::from_unix_millis(kInt64Min).unix_millis(), kInt64Min);
  EXPECT_EQ(UnixTime::from_unix_millis(kInt64Max).unix_millis(), kInt64Max);
  EXPECT_EQ((UnixTime{kInt64Max / 1000 + 1, 0}).unix_millis(), std::nullopt);
  EXPECT_TRUE(is_representable_year(-262143));
  EXPECT_FALSE(is_representable_year(262143));
}

TEST(Clocks, FixedClockMovesOnlyWhenTold) {
  FixedClock clock = FixedClock::at_unix_millis(1500);
  EXPECT_EQ(clock.now_unix_millis(), 1500);
  EXPECT_EQ(clock.now_unix_seconds(), 1);
  clock.advance_millis(-2000);
  EXPECT_EQ(clock.now_unix_millis(), -500);
  EXPECT_EQ(clock.now_unix_seconds(), -1);
  clock.set_unix_millis(1709699400000);
  const Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now(), (UnixTime{1709699400, 0}));
  clock.set(UnixTime{kInt64Max, 0});
  EXPECT_EQ(clock.now_unix_millis(), kInt64Max);
  EXPECT_THROW(clock.advance_millis(1000), ProgrammingError);
  EXPECT_THROW(clock.set(UnixTime{0, 1'000'000'000}), ProgrammingError);
}

TEST(Clocks, SystemClockReadsTheRealTime) {
  const UnixTime now = SystemClock::instance().now();
  EXPECT_GT(now.seconds, 1'700'000'000);  // after November 2023
  EXPECT_LT(now.nanos, 1'000'000'000u);
  EXPECT_TRUE(local_utc_offset_seconds(now.seconds).has_value());
}

}  // namespace
}  // namespace qm_base
