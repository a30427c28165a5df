// The gate, the verifications, the profiled and relative-strict entry points
// and the run statistics.
#include "qm_deident/entry_points.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_deident/calendar.h"

namespace qm_deident {
namespace {

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) {
  return *days_from_civil(y, m, d);
}

const std::vector<std::uint8_t> kKey(32, 0x17);

TEST(Gate, EmptyTextPassesEverywhere) {
  EXPECT_TRUE(deident_gate("", {}).passed);
  EXPECT_TRUE(verify_transformed("", {}).passed);
  EXPECT_TRUE(verify_redacted("", {}).passed);
  EXPECT_TRUE(verify_relative_strict("", {}).passed);
}

TEST(Gate, FlagsDatesWhileTheTier2VerificationFlagsOnlyUnshiftableOnes) {
  const std::string text = "Seen 2020-03-05.";
  EXPECT_FALSE(deident_gate(text, {}).passed);
  EXPECT_TRUE(verify_transformed(text, {}).passed);
  // A date tier-2 cannot have written is a date it left behind.
  const auto left = verify_transformed("Seen 13/4/85 for pain.", {});
  ASSERT_EQ(left.findings.size(), 1u);
  EXPECT_EQ(left.findings[0].category, IdentifierCategory::Date);
  EXPECT_EQ(left.findings[0].matched, "13/4/85");
}

TEST(Tier2, OutputPassesItsVerification) {
  const std::vector<std::uint8_t> seed = {1, 2, 3};
  for (const std::string text :
       {"John Smith seen 13/4/85 and 4.3.85, MRN: 12345678, 5-Mar-85, March '85, 2020-01-13."}) {
    ASSERT_OK_AND_ASSIGN(auto t, transform_tier2(text, seed, {"John Smith"}));
    const auto v = verify_transformed(t.text, {"John Smith"});
    EXPECT_TRUE(v.passed) << t.text << " first finding: "
                          << (v.findings.empty() ? "" : v.findings[0].matched);
  }
}

TEST(VerifyRedacted, AcceptsOrdinaryDatesButNotBirthDates) {
  EXPECT_TRUE(verify_redacted("Visit on 2020-01-13.", {}).passed);
  const auto r = verify_redacted("DOB: 1950-03-04.", {});
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].matched, "1950-03-04");
  EXPECT_EQ(r.findings[0].category, IdentifierCategory::Date);
}

TEST(VerifyRelativeStrict, ReportsFindingsAtUnspacedOffsets) {
  const std::string text = "2020-03-15Visit with John Smith";
  const auto r = verify_relative_strict(text, {"John Smith"});
  ASSERT_FALSE(r.passed);
  const auto& name = r.findings.back();
  EXPECT_EQ(name.matched, "John Smith");
  EXPECT_EQ(name.start, text.find("John"));
}

TEST(RelativeStrictEntryPoints, NeedAKeyAndMatchTheTransform) {
  RelativeStrictOptions o;
  o.anchor_civil_day = day(2020, 1, 1);
  EXPECT_ERROR(transform_relative_strict_with("x", {}, o), OptionsErrorKind::MissingTokenKey,
               "RelativeStrict needs a token key");
  o.token_key = qm_base::SecretBytes(kKey);
  const std::string text = "Seen 2020-01-13 by John Smith, age 45.";
  ASSERT_OK_AND_ASSIGN(auto with, transform_relative_strict_with(text, {"John Smith"}, o));
  ASSERT_OK_AND_ASSIGN(auto direct, relative_strict_transform(text, {"John Smith"}, o));
  EXPECT_EQ(with, direct);
  ASSERT_OK_AND_ASSIGN(auto anchored, transform_relative_strict_anchored(text, {"John Smith"},
                                                                         day(2020, 1, 1), kKey));
  EXPECT_EQ(anchored, direct);
  EXPECT_ERROR_KIND(transform_relative_strict_anchored(text, {}, std::nullopt, {}),
                    OptionsErrorKind::MissingTokenKey);
}

TEST(Profiled, DispatchesOnTheProfile) {
  const std::vector<std::uint8_t> seed = {9, 9, 9};
  const std::string text = "Seen 2020-01-13 and 2020-01-20.";
  ASSERT_OK_AND_ASSIGN(auto tier2, transform_tier2_profiled(text, seed, {}, false));
  ASSERT_OK_AND_ASSIGN(auto plain, transform_tier2(text, seed, {}));
  EXPECT_EQ(tier2, plain);
  ASSERT_OK_AND_ASSIGN(auto strict, transform_tier2_profiled(text, seed, {}, true));
  EXPECT_EQ(strict.text, "Seen day+0 and day+7.");
  EXPECT_ERROR_KIND(transform_tier2_profiled(text, {}, {}, true), OptionsErrorKind::MissingTagKey);
}

TEST(BirthYearIn, BirthDateWinsOverStandAloneYear) {
  EXPECT_EQ(birth_year_in("Born 1948. Later: DOB: 03/04/1950"), 1950);
  EXPECT_EQ(birth_year_in("DOB: 1948"), 1948);
  EXPECT_EQ(birth_year_in("Seen 2020-01-13."), std::nullopt);
}

TEST(DocumentDateDays, LeaveOutBirthDatesTwoDigitYearsAndMonths) {
  const std::string text = "DOB: 1950-03-04. Seen 2020-01-13, 3/4/85, March 2020, 2020-01-20.";
  EXPECT_EQ(document_date_days(text),
            (std::vector<std::int64_t>{day(2020, 1, 13), day(2020, 1, 20)}));
  EXPECT_EQ(civil_days_in(text), document_date_days(text));
  EXPECT_EQ(run_median_day({text, "2020-02-01"}), day(2020, 1, 20));
  EXPECT_EQ(run_median_day({"no dates"}), std::nullopt);
}

}  // namespace
}  // namespace qm_deident
