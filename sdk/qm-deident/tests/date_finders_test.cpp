// The date finders and the spacing of glued dates.
#include "qm_deident/date_finders.h"

#include <gtest/gtest.h>

namespace qm_deident {
namespace {

std::vector<std::string> numeric(std::string_view text) {
  std::vector<DeidentSpan> spans;
  find_numeric_dates(text, spans);
  std::vector<std::string> out;
  for (const auto& s : spans) {
    EXPECT_EQ(s.category, IdentifierCategory::Date);
    EXPECT_EQ(s.matched, text.substr(s.start, s.end - s.start));
    out.push_back(s.matched);
  }
  return out;
}

std::vector<std::string> textual(std::string_view text) {
  std::vector<DeidentSpan> spans;
  find_textual_dates(text, spans);
  std::vector<std::string> out;
  for (const auto& s : spans) {
    EXPECT_EQ(s.matched, text.substr(s.start, s.end - s.start));
    out.push_back(s.matched);
  }
  return out;
}

std::vector<std::string> texts(std::string_view text, const std::vector<ByteRange>& ranges) {
  std::vector<std::string> out;
  out.reserve(ranges.size());
  for (const auto& [s, e] : ranges) out.emplace_back(text.substr(s, e - s));
  return out;
}

using Texts = std::vector<std::string>;

TEST(NumericDates, Forms) {
  struct Case {
    std::string_view text;
    Texts want;
  };
  const Case cases[] = {
      {"on 2020-03-05.", {"2020-03-05"}},
      {"at 2020-03-05 10:30 am then", {"2020-03-05 10:30 am"}},
      {"2020-13-45", {"2020-13-45"}},
      {"12020-03-05", {}},
      {"2020/02/30", {}},
      {"2020/03/05", {"2020/03/05"}},
      {"5-3-2020 and 2020-3-5", {"5-3-2020", "2020-3-5"}},
      {"x5-3-2020", {}},
      {"3/4/2020abc", {"3/4/2020"}},
      {"13/45/2020", {"13/45/2020"}},
      {"20200305 and 20200305143000", {"20200305", "20200305143000"}},
      {"5JAN2020, 05jan2020", {"5JAN2020", "05jan2020"}},
      {"2020-03", {"2020-03"}},
      {"2020/03", {"2020/03"}},
      {"2020-03T10", {"2020-03"}},
      {"2020-03x", {}},
      {"2020-03.5", {}},
      {"since 03.2020", {"03.2020"}},
      {"in 2020.03", {"2020.03"}},
      {"03.2020", {}},
      {"since 03.2020 mg", {}},
      {"lot # in 03.2020", {"03.2020"}},
      {"3/2020 and 03/2020", {"3/2020", "03/2020"}},
      {"grade 3/2020", {}},
      {"PID|202003|", {"202003"}},
      {"value=\"202003\"", {"202003"}},
      {"202003", {}},
      {"2020-01-0512345", {"2020-01-0512345"}},
      {"2020-01-051230", {}},
      {"build 2020-01-051", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric(c.text), c.want) << c.text;
}

TEST(GluedDates, RunOnDigitsAndTimes) {
  const auto g = glued_date_at("2020-01-0512345", 0);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->date_end, 10u);
  EXPECT_EQ(g->run_on_digits, 5u);
  const auto dotted = glued_date_at("5.3.202012", 0);
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(dotted->date_end, 8u);
  EXPECT_EQ(glued_date_at("version 2020-01-051", 8), std::nullopt);
  EXPECT_EQ(glued_date_at("2020-13-13123", 0), std::nullopt);
  EXPECT_TRUE(time_hhmm_at("1230", 0));
  EXPECT_TRUE(time_hhmm_at("12:30", 0));
  EXPECT_FALSE(time_hhmm_at("2460", 0));
  EXPECT_FALSE(time_hhmm_at("12345", 0));
}

TEST(TextualDates, Forms) {
  struct Case {
    std::string_view text;
    Texts want;
  };
  const Case cases[] = {
      {"Seen March 5th, 2020.", {"March 5th, 2020"}},
      {"5 March 2020", {"5 March 2020"}},
      {"5th of March, 2020", {"5th of March, 2020"}},
      {"le 5 mars 2020", {"5 mars 2020"}},
      {"el 9 de mayo de 2012", {"9 de mayo de 2012"}},
      {"el 9 de mayo 2012", {"9 de mayo 2012"}},
      {"5 of March de 2020", {}},
      {"am 5. Mai 2020", {"5. Mai 2020"}},
      {"am 5. MÄRZ 2020", {"5. MÄRZ 2020"}},
      {"05-Mar-2020", {"05-Mar-2020"}},
      {"2020 March 5", {"2020 March 5"}},
      {"2020 March", {"2020 March"}},
      {"2020 may", {}},
      {"2020 march", {}},
      {"2020 May", {}},
      {"March 2020abc", {"March 2020"}},
      {"May 5 alone", {}},
      {"February 31, 2020", {"February 31, 2020"}},
      {"on 31.12.2020 and 2020.3.5", {"31.12.2020", "2020.3.5"}},
      {"March 5, 2020 10:30 pm", {"March 5, 2020 10:30 pm"}},
      {"xMarch 2020", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(textual(c.text), c.want) << c.text;
}

TEST(MonthNameDates, DayAndMonthWithoutYear) {
  struct Case {
    std::string_view text;
    Texts want;
  };
  const Case cases[] = {
      {"on 12 March", {"12 March"}},
      {"on March 12", {"March 12"}},
      {"on March 12th.", {"March 12th"}},
      {"12 March 2020", {}},
      {"March 12, '20", {}},
      {"May 5 mg", {}},
      {"seen 3/4", {"3/4"}},
      {"seen 3/5", {}},
      {"seen 3/10", {}},
      {"dated 3/4 mg", {}},
      {"admitted 13/4", {}},
      {"march 12", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(texts(c.text, find_month_name_dates(c.text)), c.want) << c.text;
}

TEST(DigitDates, AmbiguousYearMonthNumbers) {
  struct Case {
    std::string_view text;
    Texts want;
  };
  const Case cases[] = {
      {"2019.11", {"2019.11"}},    {"11-2019", {"11-2019"}}, {"1899.11", {}},
      {"since 2019.11", {}},       {"ab2019.11", {}},        {"2019.11 mg", {}},
      {"v. 2019.11", {"2019.11"}}, {"# 2019.11", {}},        {"grade 11-2019", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.text, find_digit_dates(c.text)), c.want) << c.text;
}

TEST(UnitAfter, Units) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {" %", true},       {" mg", true},     {" MG", true},    {" x 4", true},
      {"x4", true},       {" g", true},      {" G", false},    {" mg/dl", true},
      {" 10^3/ul", true}, {" mg/5ml", true}, {" to 5", true},  {" to go", false},
      {" visit", false},  {" mg-x", false},  {" build", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_after(c.text, 0), c.want) << c.text;
}

TEST(TwoDigitYears, Records) {
  using R = TwoDigitYearDate;
  struct Case {
    std::string_view text;
    std::vector<R> want;
  };
  const Case cases[] = {
      {"3/4/85", {R{true, 4, 0, 6, 3, 85, true}}},
      {"13/4/85", {R{true, 13, 0, 7, 4, 85, false}}},
      {"4.3.85", {R{true, 4, 0, 6, 3, 85, false}}},
      {"5-Mar-85", {R{true, 5, 0, 8, 3, 85, false}}},
      {"5 Mar 85", {R{true, 5, 0, 8, 3, 85, false}}},
      {"5 märz 85", {R{true, 5, 0, 10, 3, 85, false}}},
      {"March '85", {R{false, 0, 0, 9, 3, 85, false}}},
      {"3/4/851", {}},
      {"3/4/85a", {}},
      {"score 3/4/85", {}},
      {"13/13/85", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_two_digit_year_dates(c.text), c.want) << c.text;
}

TEST(IsoTimePart, Ends) {
  EXPECT_EQ(iso_time_part_end("T10:30", 0), 6u);
  EXPECT_EQ(iso_time_part_end("T10:30:00.123456Z", 0), 17u);
  EXPECT_EQ(iso_time_part_end("T10:30:00.1234567", 0), std::nullopt);
  EXPECT_EQ(iso_time_part_end("T10:30+05:30x", 0), 12u);
  EXPECT_EQ(iso_time_part_end("T24:00", 0), std::nullopt);
  EXPECT_EQ(iso_time_part_end("T1030", 0), std::nullopt);
}

TEST(SpaceGluedDates, SeparatesDatesFromWordsAndTimes) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"2020-03-15Visit", "2020-03-15 Visit"},
      {"2020-03-15T10:30", "2020-03-15T10:30"},
      {"2020-03-15T10:30Seen", "2020-03-15T10:30 Seen"},
      {"2020-03Follow-up", "2020-03 Follow-up"},
      {"20200315Visit", "20200315 Visit"},
      {"Seen 2020-01-051230", "Seen 2020-01-05 1230"},
      {"March 5, 2020Seen", "March 5, 2020 Seen"},
      {"nothing glued 2020-03-15 here", "nothing glued 2020-03-15 here"},
  };
  for (const auto& c : cases) EXPECT_EQ(space_glued_dates(c.text).text, c.want) << c.text;
  EXPECT_TRUE(space_glued_dates("plain text").breaks.empty());
  EXPECT_EQ(space_glued_dates("2020-03-15Visit").breaks, std::vector<std::size_t>{10});
}

}  // namespace
}  // namespace qm_deident

namespace qm_deident {
namespace {

TEST(UnspacedOffset, SubtractsTheBlanksInsertedBefore) {
  const SpacedText spaced = space_glued_dates("2020-03-15Visit, 2020-03-16Call");
  ASSERT_EQ(spaced.text, "2020-03-15 Visit, 2020-03-16 Call");
  ASSERT_EQ(spaced.breaks, (std::vector<std::size_t>{10, 27}));
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0},   {10, 10}, {11, 10}, {16, 15},
                                                       {28, 27}, {29, 27}, {30, 28}, {34, 32}};
  for (const auto& [copy, input] : cases) EXPECT_EQ(unspaced_offset(spaced, copy), input) << copy;
}

}  // namespace
}  // namespace qm_deident
