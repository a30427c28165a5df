// Replacement assembly, the run offset, the median and the transform's JSON.
#include "qm_deident/records.h"

#include <gtest/gtest.h>

#include "qm_base/record.h"
#include "qm_base/testing.h"

namespace qm_deident {
namespace {

Replacement rep(std::uint64_t start, std::uint64_t end, std::string text,
                ReplacementKind kind = ReplacementKind::IdentifierRedacted) {
  return Replacement{std::move(text), start, end, kind, IdentifierCategory::Name};
}

TEST(ApplyReplacements, OverlapsKeepTheEarlierStartThenTheShorterThenTheFirstAdded) {
  const std::string input = "0123456789abcdefghij";
  struct Case {
    std::vector<Replacement> reps;
    std::string want;
  };
  const Case cases[] = {
      {{rep(5, 10, "A"), rep(8, 12, "B")}, "01234Aabcdefghij"},
      {{rep(5, 10, "A"), rep(5, 8, "B")}, "01234B89abcdefghij"},
      {{rep(5, 9, "R"), rep(5, 5, "I")}, "01234IR9abcdefghij"},
      {{rep(2, 4, "X"), rep(2, 4, "Y")}, "01X456789abcdefghij"},
  };
  for (const auto& c : cases) {
    const auto out = apply_replacements(input, c.reps);
    EXPECT_EQ(out.text, c.want);
  }
}

TEST(ApplyReplacements, ReportsSpansAndCountsByKind) {
  const auto out = apply_replacements(
      "On 2020-03-05 Ann, 95, came.",
      {rep(19, 21, "ninety-plus", ReplacementKind::AgeGeneralized),
       rep(3, 13, "2020-03-01", ReplacementKind::DateShifted),
       rep(14, 17, "[REDACTED-NAME-00000000]"), rep(13, 13, " ", ReplacementKind::Adjusted)});
  EXPECT_EQ(out.text, "On 2020-03-01  [REDACTED-NAME-00000000], ninety-plus, came.");
  ASSERT_EQ(out.spans.size(), 4u);
  EXPECT_EQ(out.spans[0],
            (TransformSpan{3, 13, IdentifierCategory::Name, "2020-03-05", "2020-03-01"}));
  EXPECT_EQ(out.spans[1].original, "");
  EXPECT_EQ(out.spans[3].original, "95");
  EXPECT_EQ(out.dates_shifted, 1u);
  EXPECT_EQ(out.ages_generalized, 1u);
  EXPECT_EQ(out.identifiers_redacted, 1u);
}

TEST(PerRunDateOffset, FollowsTheDigestOfTheSeed) {
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(per_run_date_offset(abc), -595);
  EXPECT_EQ(per_run_date_offset({}), -673);
  for (std::uint8_t i = 0; i < 200; ++i) {
    const std::vector<std::uint8_t> seed = {i, 7};
    const auto offset = per_run_date_offset(seed);
    EXPECT_GE(offset, -730);
    EXPECT_LE(offset, -1);
  }
}

TEST(UpperMedian, TakesTheUpperMiddle) {
  const std::vector<std::int64_t> four = {40, 10, 30, 20};
  EXPECT_EQ(upper_median(four), 30);
  const std::vector<std::int64_t> one = {7};
  EXPECT_EQ(upper_median(one), 7);
  EXPECT_EQ(upper_median({}), std::nullopt);
}

TEST(DeidentTransformJson, LeavesOutAnEmptyCenturyListAndNamesCategories) {
  DeidentTransform t;
  t.text = "x";
  t.offset_days = -3;
  t.date_offset_days = -3;
  t.spans.push_back(TransformSpan{0, 0, IdentifierCategory::TokenEscape, "", " "});
  const auto json = qm_base::to_json_text(t);
  EXPECT_EQ(json, R"({"text":"x","offset_days":-3,"date_offset_days":-3,"dates_shifted":0,)"
                  R"("ages_generalized":0,"identifiers_redacted":0,"spans":[{"start":0,"end":0,)"
                  R"("category":"token_escape","original":"","replacement":" "}]})");
  ASSERT_OK_AND_ASSIGN(const auto back, qm_base::read_json_text<DeidentTransform>(json));
  EXPECT_EQ(back, t);
  t.century_inferred = {"day+3"};
  ASSERT_OK_AND_ASSIGN(const auto again,
                       qm_base::read_json_text<DeidentTransform>(qm_base::to_json_text(t)));
  EXPECT_EQ(again, t);
  EXPECT_FALSE(qm_base::read_json_text<DeidentTransform>(R"({"text":"x"})").has_value());
}

TEST(OptionsError, HasItsFixedMessage) {
  const OptionsError e(OptionsErrorKind::MissingTokenKey);
  EXPECT_EQ(e.message(), "RelativeStrict needs a token key");
  EXPECT_EQ(tag_name(IdentifierCategory::HealthPlan), "HEALTHPLAN");
}

}  // namespace
}  // namespace qm_deident
