// The rewriting modes: value tags, tier-2, identifier redaction, the
// relative-strict pass and driver, and the server-side date tokens.
#include "qm_deident/transforms.h"

#include <gtest/gtest.h>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "qm_deident/calendar.h"
#include "qm_deident/relative_dates.h"

namespace qm_deident {
namespace {

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) {
  return *days_from_civil(y, m, d);
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

const std::vector<std::uint8_t> kKey(32, 0x42);

RelativeStrictOptions options_at(std::optional<std::int64_t> anchor) {
  RelativeStrictOptions o;
  o.anchor_civil_day = anchor;
  o.token_key = qm_base::SecretBytes(kKey);
  return o;
}

std::string strict_text(std::string_view text, const RelativeStrictOptions& o) {
  auto r = relative_strict_transform(text, {}, o);
  if (!r) return "error: " + r.error().message();
  return r->text;
}

TEST(ValueTag, IsAKeyedDigestOfCategoryAndValue) {
  const std::uint8_t sep = 0x1F;
  const auto mac =
      qm_base::hmac_sha256(kKey, {qm_base::as_bytes("NAME"), {&sep, 1}, qm_base::as_bytes("abc")});
  const std::string expected =
      "[REDACTED-NAME-" + qm_base::hex_encode(std::span(mac.data(), 4)) + "]";
  EXPECT_EQ(value_tag(IdentifierCategory::Name, "abc", kKey), expected);
  EXPECT_NE(value_tag(IdentifierCategory::Mrn, "abc", kKey).substr(15), expected.substr(15));
  const std::vector<std::uint8_t> other(32, 0x43);
  EXPECT_NE(value_tag(IdentifierCategory::Name, "abc", other), expected);
  EXPECT_EQ(value_tag(IdentifierCategory::HealthPlan, "x", kKey).substr(0, 21),
            "[REDACTED-HEALTHPLAN-");
  // Never an unkeyed digest.
  EXPECT_THROW((void)value_tag(IdentifierCategory::Name, "abc", {}), qm_base::ProgrammingError);
}

TEST(ValueTag, KeyIsTheLabelledDigestOfTheSeed) {
  const std::uint8_t sep = 0x1F;
  const auto seed = bytes("run seed");
  const auto expected = qm_base::sha256({qm_base::as_bytes("qm-deident/value-tag/v1"),
                                         {&sep, 1},
                                         std::span<const std::uint8_t>(seed)});
  const auto key = value_tag_key(seed);
  EXPECT_TRUE(qm_base::ct_equal(key.span(), expected));
}

TEST(BirthYearText, KeepsYoungYearsAndGeneralisesOldOnes) {
  EXPECT_EQ(birth_year_text(1950, true, 2024), "1950");
  EXPECT_EQ(birth_year_text(1934, true, 2024), "90+");
  EXPECT_EQ(birth_year_text(1935, true, 2024), "1935");
  EXPECT_EQ(birth_year_text(1950, false, 2024), "[REDACTED-DATEPARTIAL]");
}

TEST(Tier2, ShiftsDatesTagsIdentifiersAndGeneralisesAges) {
  const auto seed = bytes("seed-1");
  const std::int64_t offset = per_run_date_offset(seed);
  ASSERT_OK_AND_ASSIGN(auto t, transform_tier2("Seen 2020-03-05. A 92 year old man.", seed, {}));
  EXPECT_EQ(t.offset_days, offset);
  EXPECT_EQ(t.date_offset_days, offset);
  EXPECT_EQ(t.ages_generalized, 1u);
  EXPECT_NE(t.text.find("ninety-plus"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find(*shift_date_text("2020-03-05", offset)), std::string::npos) << t.text;
  EXPECT_EQ(t.dates_shifted, 1u);

  ASSERT_OK_AND_ASSIGN(auto empty, transform_tier2("", seed, {}));
  EXPECT_EQ(empty.text, "");
  EXPECT_TRUE(empty.spans.empty());
  EXPECT_EQ(empty.offset_days, offset);
  EXPECT_ERROR(transform_tier2("x", {}, {}), OptionsErrorKind::MissingTagKey,
               "De-identification needs a value-tag key");
}

TEST(Tier2, DatesWithTwoDigitYearsBecomeDateTags) {
  const auto seed = bytes("seed-2");
  const auto key = value_tag_key(seed);
  for (const std::string date : {"13/4/85", "4.3.85", "5-Mar-85", "March '85"}) {
    const std::string text = "Seen on " + date + " for pain.";
    ASSERT_OK_AND_ASSIGN(auto t, transform_tier2(text, seed, {}));
    EXPECT_EQ(t.text.find(date), std::string::npos) << t.text;
    EXPECT_NE(t.text.find(value_tag(IdentifierCategory::Date, date, key.span())), std::string::npos)
        << t.text;
  }
}

TEST(Redaction, KeepsDatesAndReducesBirthDatesToYears) {
  const std::int64_t ref = day(2024, 6, 1);
  ASSERT_OK_AND_ASSIGN(
      auto t, redact_identifiers("DOB: 1950-03-04. Visit 2020-01-13. Patient is 95 years old.", {},
                                 kKey, ref));
  EXPECT_EQ(t.text, "DOB: 1950. Visit 2020-01-13. Patient is 90+ years old.");
  ASSERT_OK_AND_ASSIGN(auto old, redact_identifiers("DOB: 1930-03-04.", {}, kKey, ref));
  EXPECT_EQ(old.text, "DOB: 90+.");
  ASSERT_OK_AND_ASSIGN(auto named,
                       redact_identifiers("Patient: John Smith", {"John Smith"}, kKey, ref));
  EXPECT_EQ(named.text, "Patient: " + value_tag(IdentifierCategory::Name, "John Smith", kKey));
  EXPECT_ERROR(redact_identifiers("x", {}, {}, ref), OptionsErrorKind::MissingTagKey,
               "De-identification needs a value-tag key");
}

TEST(RelativeStrict, DatesBecomeDayCountsFromTheAnchor) {
  const auto o = options_at(day(2020, 1, 1));
  EXPECT_EQ(strict_text("on 2020-01-13 and 2019-12-29 and 2020-01.", o),
            "on day+12 and day-3 and day+0~m.");
  auto s = o;
  s.server_tokens = true;
  EXPECT_EQ(strict_text("on 2020-01-13 and 2019-12-29 and 2020-01.", s),
            "on [SD+12] and [SD-3] and [SD+0~m].");
}

TEST(RelativeStrict, ServerTokensNumberDistinctTextsAndReverse) {
  auto o = options_at(day(2020, 1, 1));
  o.server_tokens = true;
  const std::string text = "A 2020-01-13, B 13 Jan 2020, C 2020-01-13.";
  ASSERT_OK_AND_ASSIGN(auto t, relative_strict_transform(text, {}, o));
  EXPECT_EQ(t.text, "A [SD+12], B [SD+12#2], C [SD+12].");
  EXPECT_TRUE(t.century_inferred.empty());
  EXPECT_EQ(reverse_server_tokens(t.text, t.spans), text);
  EXPECT_EQ(reverse_server_tokens("[SD+99] stays", t.spans), "[SD+99] stays");
}

TEST(RelativeStrict, BirthDatesKeepYearTextAndDobTag) {
  auto o = options_at(day(2020, 1, 1));
  o.reference_day = day(2024, 5, 1);
  const auto dob = [&](std::string_view d) { return value_tag(IdentifierCategory::Dob, d, kKey); };
  EXPECT_EQ(strict_text("DOB: 1950-03-04", o), "DOB: 1950 " + dob("1950-03-04"));
  EXPECT_EQ(strict_text("DOB: 1930-03-04", o), "DOB: 90+ " + dob("1930-03-04"));
  // The tag does not depend on how the date was written.
  EXPECT_EQ(strict_text("DOB: March 4, 1950", o), "DOB: 1950 " + dob("1950-03-04"));
  auto no_ref = options_at(day(2020, 1, 1));
  EXPECT_EQ(strict_text("DOB: 1950-03-04", no_ref),
            "DOB: [REDACTED-DATEPARTIAL] " + dob("1950-03-04"));
  EXPECT_EQ(strict_text("DOB: March 1950", o), "DOB: 1950");
}

TEST(RelativeStrict, AgesBecomeDecades) {
  const auto o = options_at(day(2020, 1, 1));
  const std::pair<std::string, std::string> cases[] = {
      {"age 45", "age 40-49"},
      {"aged 7", "aged 0-9"},
      {"89 years old", "80-89 years old"},
      {"90 years old", "90+ years old"},
      {"92f", "90+ f"},
      {"a bare 45 stays", "a bare 45 stays"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strict_text(in, o), out) << in;
}

TEST(RelativeStrict, SeasonYearsKeepOnlyTheYear) {
  const auto o = options_at(day(2020, 1, 1));
  EXPECT_EQ(strict_text("summer of 2019", o), "2019");
  EXPECT_EQ(strict_text("Fall 2020", o), "2020");
  EXPECT_EQ(strict_text("winter  2018", o), "2018");
  EXPECT_NE(strict_text("summer2019", o), "2019");
  EXPECT_EQ(strict_text("summer, 2019", o), "summer, 2019");
}

TEST(RelativeStrict, GluedDatesAreSpacedWithAZeroWidthSpan) {
  const auto o = options_at(day(2020, 3, 1));
  ASSERT_OK_AND_ASSIGN(auto t, relative_strict_transform("2020-03-15Visit", {}, o));
  EXPECT_EQ(t.text, "day+14 Visit");
  ASSERT_EQ(t.spans.size(), 2u);
  EXPECT_EQ(t.spans[0], (TransformSpan{0, 10, IdentifierCategory::Date, "2020-03-15", "day+14"}));
  EXPECT_EQ(t.spans[1], (TransformSpan{10, 10, IdentifierCategory::TokenEscape, "", " "}));
  ASSERT_OK_AND_ASSIGN(auto plain, relative_strict_transform("2020-03-15 Visit", {}, o));
  EXPECT_EQ(plain.spans.size(), 1u);
}

TEST(RelativeStrict, TimePartsAfterDatesAreNormalisedOrRemoved) {
  const auto o = options_at(day(2020, 3, 1));
  EXPECT_EQ(strict_text("at 2020-03-05t1030 ok", o), "at day+4T10:30 ok");
  EXPECT_EQ(strict_text("at 2020-03-05T08:00+0200 ok", o), "at day+4T08:00+02:00 ok");
  EXPECT_EQ(strict_text("at 2020-03-05T10:30:00.5Z ok", o), "at day+4T10:30:00.5Z ok");
  EXPECT_EQ(strict_text("at 2020-03-05T25:00.", o), "at day+4.");
  EXPECT_EQ(strict_text("at 2020-03-05T, ok", o), "at day+4, ok");
}

TEST(RelativeStrict, TokenLookAlikesAreEscapedUnlessKept) {
  auto o = options_at(day(2020, 1, 1));
  ASSERT_OK_AND_ASSIGN(auto t, relative_strict_transform("said day+3 and [SD+3]", {}, o));
  EXPECT_EQ(t.text, "said day +3 and [SD +3]");
  EXPECT_EQ(t.identifiers_redacted + t.dates_shifted + t.ages_generalized, 0u);
  for (const auto& s : t.spans) EXPECT_EQ(s.category, IdentifierCategory::TokenEscape);
  o.keep_existing_tokens = true;
  EXPECT_EQ(strict_text("said day+3 and [SD+3]", o), "said day+3 and [SD+3]");
}

TEST(RelativeStrict, AddressesSwallowDatesAndNamesAreCutAtDates) {
  const auto o = options_at(day(2020, 1, 1));
  const std::string url = "https://example.org/2020-01-05/report";
  const std::string out = strict_text("See " + url + " now", o);
  EXPECT_EQ(out, "See " + value_tag(IdentifierCategory::Url, url, kKey) + " now");
}

TEST(RelativeStrict, CenturyInferredListsTwoDigitYearTokens) {
  auto o = options_at(day(1985, 1, 1));
  o.reference_day = day(2024, 1, 1);
  ASSERT_OK_AND_ASSIGN(auto t, relative_strict_transform("seen 3/4/85 again", {}, o));
  EXPECT_EQ(t.text, "seen day+62 again");
  EXPECT_EQ(t.century_inferred, std::vector<std::string>{"day+62"});
  o.server_tokens = true;
  ASSERT_OK_AND_ASSIGN(auto s, relative_strict_transform("seen 3/4/85 again", {}, o));
  EXPECT_TRUE(s.century_inferred.empty());
}

TEST(RelativeStrict, RefusesToRunWithoutAKey) {
  RelativeStrictOptions o;
  EXPECT_ERROR(relative_strict_transform("x", {}, o), OptionsErrorKind::MissingTokenKey,
               "RelativeStrict needs a token key");
  o.token_key = qm_base::SecretBytes();
  EXPECT_ERROR_KIND(relative_strict_pass("x", {}, o), OptionsErrorKind::MissingTokenKey);
}

TEST(ServerTokenRegions, FindsOnlyCompleteTokens) {
  const std::string text = "a[SD+12]b [SD-3~m] x[SD+0#2] [SD12] [SD+] [SD+1 [SD+1#] [SD +3]";
  std::vector<std::string> found;
  for (const auto& [s, e] : server_token_regions(text)) found.push_back(text.substr(s, e - s));
  EXPECT_EQ(found, (std::vector<std::string>{"[SD+12]", "[SD-3~m]", "[SD+0#2]"}));
}

}  // namespace
}  // namespace qm_deident
