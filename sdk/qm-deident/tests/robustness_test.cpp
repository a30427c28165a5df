// Random texts built from the pieces the scans look for: every span stays on
// character boundaries within the text, and nothing reads out of bounds (the
// test build runs under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "qm_base/testing.h"
#include "qm_base/unicode.h"
#include "qm_deident/birth_dates.h"
#include "qm_deident/detector.h"
#include "qm_deident/entry_points.h"
#include "qm_deident/primora_texts.h"
#include "qm_deident/relative_dates.h"

namespace qm_deident {
namespace {

TEST(Robustness, RandomPiecesKeepSpansOnBoundaries) {
  static const char* kPieces[] = {"2020",      "-",         "/",    ".",         "03",
                                  "5",         " ",         "\n",   "\r",        "\t",
                                  ":",         "|",         "^",    "<",         ">",
                                  "\"",        "'",         "’",    "&#39;",     "&apos;",
                                  "Dr. ",      "Name",      "name", "MRN",       "#",
                                  "@",         "http://",   "www.", "+",         "(",
                                  ")",         "day+",      "~m",   "March",     "märz",
                                  "Mai",       "de",        "of",   "T",         "Z",
                                  "DOB",       "born",      "son",  "years old", "ninety",
                                  "-two",      "a hundred", "92",   "130",       "[REDACTED-NAME]",
                                  "é",         "Ö",         "ß",    "\xff",      "PID|",
                                  "birthTime", "given",     "1",    "12",        "123456789",
                                  "Smith",     "John",      ",",    "y/o",       "%",
                                  "mg",        "x",         "K1A",  "0B1",       "SW1A"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 60);
  const std::vector<std::string> known = {"Smith, John", "O'Brien", "märz"};
  RelativeStrictOptions options;
  options.reference_day = 19000;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += kPieces[pick(rng)];
    const bool valid = qm_base::is_valid_utf8(text);
    for (const bool dates : {false, true}) {
      for (const auto& s : detect_identifiers(text, known, dates)) {
        ASSERT_LE(s.start, s.end) << text;
        ASSERT_LE(s.end, text.size()) << text;
        ASSERT_EQ(s.matched, text.substr(s.start, s.end - s.start)) << text;
        if (valid) {
          ASSERT_TRUE(qm_base::is_char_boundary(text, s.start)) << text;
          ASSERT_TRUE(qm_base::is_char_boundary(text, s.end)) << text;
        }
      }
    }
    const auto plan = plan_relative_dates(text, options);
    for (const auto& r : plan.resolved) ASSERT_LE(r.end, text.size()) << text;
    for (const auto& t : plan.tags) ASSERT_LE(t.end, text.size()) << text;
    (void)earliest_date_civil_day(text);
    (void)earliest_date_civil_day_with(text, options);
    (void)find_birth_years(text);
    (void)find_birth_mmddyyyy(text);
    const auto spaced = space_glued_dates(text);
    ASSERT_EQ(spaced.text.size(), text.size() + spaced.breaks.size());
    ASSERT_TRUE(date_token_regions(escape_date_tokens(text)).empty()) << text;
    for (std::size_t cut = 0; cut < text.size(); cut += 7) {
      (void)parse_date_civil_day(text.substr(cut, 20), true);
      (void)shift_date_text(text.substr(cut, 20), -730);
    }
  }
}

// Every mode's spans lie in the input, in order, without overlap, hold the
// input's text as `original`, and rebuild the output text from the input.
void expect_spans_rebuild(const std::string& input, const DeidentTransform& t) {
  std::string rebuilt;
  std::size_t last = 0;
  for (const auto& s : t.spans) {
    ASSERT_LE(last, s.start) << input;
    ASSERT_LE(s.start, s.end) << input;
    ASSERT_LE(s.end, input.size()) << input;
    ASSERT_EQ(s.original, input.substr(s.start, s.end - s.start)) << input;
    rebuilt.append(input, last, s.start - last);
    rebuilt += s.replacement;
    last = s.end;
  }
  rebuilt.append(input, last);
  ASSERT_EQ(rebuilt, t.text) << input;
}

TEST(Robustness, RandomPiecesRewriteConsistentlyInEveryMode) {
  static const char* kPieces[] = {"2020-03-15",
                                  "2020",
                                  "-",
                                  "/",
                                  ".",
                                  "03",
                                  "5",
                                  " ",
                                  "\n",
                                  "T",
                                  "t",
                                  "10",
                                  ":",
                                  "30",
                                  "Z",
                                  "+",
                                  "0200",
                                  "Visit",
                                  "day+",
                                  "~m",
                                  "[SD+",
                                  "]",
                                  "#2",
                                  "March",
                                  "'85",
                                  "3/4/85",
                                  "summer",
                                  "of",
                                  "age",
                                  "92",
                                  "f",
                                  "DOB: ",
                                  "born",
                                  "John",
                                  "Smith",
                                  "MRN: ",
                                  "123456",
                                  "é",
                                  "\xff",
                                  "[REDACTED-NAME-0a1b2c3d]",
                                  "[REDACTED-DATEPARTIAL]",
                                  "http://x.org/",
                                  "years old",
                                  ",",
                                  "1030"};
  std::mt19937 rng(4242);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  const std::vector<std::string> known = {"John Smith"};
  const std::vector<std::uint8_t> key(32, 7);
  RelativeStrictOptions strict;
  strict.reference_day = 19000;
  strict.token_key = qm_base::SecretBytes(key);
  RelativeStrictOptions server = strict;
  server.server_tokens = true;
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += kPieces[pick(rng)];
    ASSERT_OK_AND_ASSIGN(auto tier2, transform_tier2(text, key, known));
    expect_spans_rebuild(text, tier2);
    ASSERT_OK_AND_ASSIGN(auto redacted, redact_identifiers(text, known, key, 19000));
    expect_spans_rebuild(text, redacted);
    ASSERT_OK_AND_ASSIGN(auto relative, relative_strict_transform(text, known, strict));
    expect_spans_rebuild(text, relative);
    ASSERT_OK_AND_ASSIGN(auto served, relative_strict_transform(text, known, server));
    expect_spans_rebuild(text, served);
    (void)reverse_server_tokens(served.text, served.spans);
    (void)primora::reidentify(relative.text, relative.spans);
    (void)verify_transformed(text, known);
    (void)verify_redacted(text, known);
    (void)verify_relative_strict(text, known);
    (void)birth_year_in(text);
    (void)document_date_days(text);
  }
}

}  // namespace
}  // namespace qm_deident
