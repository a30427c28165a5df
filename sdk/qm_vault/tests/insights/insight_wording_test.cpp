// Insight wording: values with units, durations, dates, comparisons.
#include "qm_vault/insight_wording.h"

#include <gtest/gtest.h>

#include <limits>

#include "qm_base/time.h"

namespace qm_vault {
namespace {

InsightDay day_of(int y, unsigned m, unsigned d) {
  return *qm_base::days_from_civil(qm_base::CivilDate{y, m, d});
}

TEST(FormatInsightValueTest, Table) {
  struct Case {
    const char* unit;
    double x;
    const char* want;
  };
  const Case cases[] = {
      {"min", 59.6, "1 h"},  // rounds to 60 minutes
      {"min", 59.4, "59 min"},
      {"hr", 7.5, "7 h 30 min"},
      {"hours", 0.25, "15 min"},
      {"MIN", -90, "-1 h -30 min"},  // the sign on both parts
      {"count", 39.96, "40"},        // one-decimal path; 399.6 rounds to 400 -> 40.0
      {"count", 40, "40"},
      {"count", 12345.4, "12,345"},
      {"", 7.25, "7.3"},  // 72.5 rounds half away from zero
      {"", 7.04, "7"},
      {"\xC2\xB0"
       "C",
       38.25,
       "38.3\xC2\xB0"
       "C"},
      {"C", 99.4, "99.4 C"},
      {" Count/Min ", 61.7, "62 bpm"},
      {"kg", -1234.6, "-1,235 kg"},
      {"%", 12.0, "12%"},
      {"kcal", 2340, "2,340 kcal"},
      {"km", 7.5, "7.5 km"},
      {"steps", 1000000, "1,000,000"},
      {"", -0.04, "0"},
      // Halves: x 10 lands exactly on .5 in floating point for these, so the
      // half rounds away from zero on both sides.
      {"", 0.15, "0.2"},
      {"", -0.25, "-0.3"},
      {"", 39.95, "40"},  // 399.5 rounds to 400: integral, written without a decimal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.x));
    EXPECT_EQ(format_insight_value(c.unit, c.x), c.want);
  }
}

TEST(FormatInsightValueTest, NonFiniteValuesAreNotRounded) {
  EXPECT_EQ(format_insight_value("min", std::numeric_limits<double>::infinity()), "inf min");
  EXPECT_EQ(format_insight_value("", std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(format_insight_value("kg", 1e300), "1e+300 kg");
}

TEST(InsightWordingTest, DatesWordsAndCapitals) {
  const InsightDay d = day_of(2024, 3, 5);
  EXPECT_EQ(format_month_day(d), "March 5");
  EXPECT_EQ(format_on_date(day_of(2024, 12, 31)), "On December 31");
  EXPECT_EQ(format_days_through(3, d), "the 3 days through March 5");
  EXPECT_EQ(format_weekday(d), "Tuesday");
  EXPECT_EQ(format_ymd_day(d), "2024-03-05");
  EXPECT_EQ(upper_first("more steps"), "More steps");
  EXPECT_EQ(upper_first(""), "");
  EXPECT_EQ(upper_first("\xC3\x9F"
                        "x"),
            "SSx");  // full mapping of sharp s
  EXPECT_EQ(comparative_word(qm_domain::Measure::Count, false), "fewer");
  EXPECT_EQ(comparative_word(qm_domain::Measure::Amount, false), "less");
  EXPECT_EQ(comparative_word(qm_domain::Measure::Duration, true), "longer");
  EXPECT_EQ(comparative_word(qm_domain::Measure::Level, true), "higher");
  EXPECT_TRUE(is_hours_unit("HRS"));
  EXPECT_FALSE(is_hours_unit("hourly"));
}

}  // namespace
}  // namespace qm_vault
