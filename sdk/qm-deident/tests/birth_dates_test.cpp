// Birth-date cues, sentence windows, birth years and ages of 90 and over.
#include "qm_deident/birth_dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "qm_deident/calendar.h"

namespace qm_deident {
namespace {

// Whether the first occurrence of `date` in `text` is in birth context.
bool birth(std::string_view text, std::string_view date) {
  const auto at = text.find(date);
  EXPECT_NE(at, std::string_view::npos) << text;
  return in_birth_context(text, at, at + date.size());
}

TEST(BirthContext, CuesRecordsAndTags) {
  struct Case {
    std::string_view text;
    std::string_view date;
    bool want;
  };
  const Case cases[] = {
      {"1948-03-02 (DOB)", "1948-03-02", true},
      {"03/02/1948, d.o.b.", "03/02/1948", true},
      {"seen 03/02/1948 dob", "03/02/1948", true},
      {"03/02/1948 dobutamine", "03/02/1948", false},
      {"PID|1||12345^^^MRN||DOE^JOHN||19480302|M", "19480302", true},
      {"PID|1||12345^^^MRN||DOE^JOHN|19480302|M", "19480302", false},
      {"MSH|^~\\&|LAB\rPID|1||12345^^^MRN||DOE^JOHN||19480302|M\r", "19480302", true},
      {"MSH|^~\\&|LAB\r\nPID|1||12345^^^MRN||DOE^JOHN||19480302|M\r\n", "19480302", true},
      {"<birthTime value=\"19480302\"/>", "19480302", true},
      {"<hl7:birthTime value=\"19480302\"/>", "19480302", true},
      {"<effectiveTime value=\"19480302\"/>", "19480302", false},
      {"<birthTime>x</birthTime> 19480302", "19480302", false},
      {"DOB: 03/02/1948", "03/02/1948", true},
      {"Date of Birth = 1948-03-02", "1948-03-02", true},
      {"{\"birthDate\": \"1948-03-02\"}", "1948-03-02", true},
      {"xdob 1948", "1948", false},
      {"He was born on 03/02/1948", "03/02/1948", true},
      {"Her son was born on 03/02/1998", "03/02/1998", false},
      {"Baby born 1/2/2020", "1/2/2020", false},
      {"Son seen today. Born 3/4/1950", "3/4/1950", true},
      {"Son seen today. born 3/4/1950", "3/4/1950", false},
      {"Son seen today.\rborn 3/4/1950", "3/4/1950", true},
      {"Seen 2020-01-05", "2020-01-05", false},
  };
  for (const auto& c : cases) EXPECT_EQ(birth(c.text, c.date), c.want) << c.text;
}

TEST(BirthContext, SentenceWindows) {
  EXPECT_EQ(sentence_around("Son seen today. Born 3/4/1950", 20), " Born 3/4/1950");
  EXPECT_EQ(sentence_around("Son seen today. born 3/4/1950", 20), "Son seen today. born 3/4/1950");
  EXPECT_EQ(sentence_around("a!b?c\nd", 2), "b");
  EXPECT_EQ(sentence_around("a!b?c\nd", 1), "a");
}

TEST(BirthContext, LongSingleLineStaysLinear) {
  // A 2 MB single line with a date every few bytes: each test must not scan
  // back to the line start.
  std::string text = "{\"resourceType\":\"Bundle\",\"entry\":[";
  while (text.size() < 2'000'000) text += "{\"effectiveDateTime\":\"2020-03-05\",\"v\":1},";
  text += "{\"birthDate\":\"1948-03-02\"}]}";
  const BirthContext context(text);
  const auto begin = std::chrono::steady_clock::now();
  std::size_t births = 0;
  for (std::size_t p = text.find("20"); p != std::string::npos; p = text.find("20", p + 10)) {
    if (context.in_birth_context(p, p + 10)) ++births;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(births, 0u);
  const auto dob = text.find("1948-03-02");
  EXPECT_TRUE(context.in_birth_context(dob, dob + 10));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(BirthFinders, YearsAndEightDigitDates) {
  EXPECT_EQ(find_birth_years("DOB: 1948, seen 2020"), (std::vector<FoundNumber>{{5, 9, 1948}}));
  EXPECT_EQ(find_birth_years("He was born 1931."), (std::vector<FoundNumber>{{12, 16, 1931}}));
  EXPECT_TRUE(find_birth_years("DOB: 1799").empty());
  EXPECT_EQ(find_birth_mmddyyyy("DOB 03021948"),
            (std::vector<FoundNumber>{{4, 12, *days_from_civil(1948, 3, 2)}}));
  EXPECT_TRUE(find_birth_mmddyyyy("DOB 19480302").empty());
  EXPECT_TRUE(find_birth_mmddyyyy("DOB 13021948").empty());
  EXPECT_TRUE(find_birth_mmddyyyy("Seen 03021948").empty());
}

std::vector<std::string> ages(std::string_view text) {
  std::vector<DeidentSpan> spans;
  find_old_ages(text, spans);
  std::vector<std::string> out;
  for (const auto& s : spans) {
    EXPECT_EQ(s.category, IdentifierCategory::Age);
    out.push_back(s.matched);
  }
  return out;
}

TEST(OldAges, DigitsAndWords) {
  using Texts = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Texts want;
  };
  const Case cases[] = {
      {"92 years old", {"92"}},
      {"a 92 y/o male", {"92"}},
      {"92yo", {"92"}},
      {"age 95", {"95"}},
      {"aged: 101", {"101"}},
      {"92f with CHF", {"92"}},
      {"Age 92 years", {"92"}},
      {"92+ years", {}},
      {"89 years old", {}},
      {"131 years old", {}},
      {"bare 92", {}},
      {"Ninety-two years old", {"Ninety-two"}},
      {"one hundred and two year-old", {"one hundred and two"}},
      {"a hundred years old", {"a hundred"}},
      {"ninety years", {"ninety"}},
      {"eighty-nine years old", {}},
      {"centenarians", {"centenarians"}},
      {"nonagenarian", {"nonagenarian"}},
      {"92 yearsold", {}},
      {"92 y/omale", {"92"}},
      {"a hundred and fifty years", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ages(c.text), c.want) << c.text;
}

TEST(OldAges, WordedAgesKeepEveryValue) {
  const auto found = find_worded_ages("eighty-nine years old");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (FoundNumber{0, 11, 89}));
  EXPECT_EQ(number_words_at("ninety two", 0), (std::pair<std::size_t, std::int64_t>{10, 92}));
  EXPECT_EQ(number_words_at("ninety", 0), (std::pair<std::size_t, std::int64_t>{6, 90}));
  EXPECT_EQ(number_words_at("nineteen", 0), (std::pair<std::size_t, std::int64_t>{8, 19}));
  EXPECT_EQ(number_words_at("hundred", 0), std::nullopt);
  EXPECT_FALSE(age_cue_after("92 yearsold", 2));
  EXPECT_TRUE(age_cue_after("92 y/omale", 2));
  EXPECT_TRUE(age_word_before("aged: 101", 6));
}

}  // namespace
}  // namespace qm_deident
