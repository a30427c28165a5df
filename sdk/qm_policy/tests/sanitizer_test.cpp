// The PHI sanitiser: its tags and their order, the control-character pass, the
// cuts at 512 and 128 bytes, tokens, and texts built to make patterns slow.
#include "qm_policy/sanitizer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adversarial.h"
#include "pattern_pass.h"
#include "qm_base/regex.h"
#include "qm_base/unicode.h"

namespace qm_policy {
namespace {

struct Case {
  const char* text;
  const char* expected;
};

TEST(Sanitize, ReplacesEachKindOfIdentifierByItsTag) {
  const Case cases[] = {
      {"SSN 123-45-6789 on file", "SSN [PHI:SSN] on file"},
      {"id 123456789 here", "id [PHI:SSN9] here"},
      {"id 1234567890 here", "id [PHI:PHONE] here"},  // no boundary after nine digits
      {"card 4111111111111111.", "card [PHI:CARD]."},
      {"card 4111 1111 1111 1111 ok", "card [PHI:CARD] ok"},
      {"card 4111-1111-1111-1111", "card [PHI:CARD]"},
      {"mail jane.doe+x@mail.example.org today", "mail [PHI:EMAIL] today"},
      {"call 555-123-4567", "call [PHI:PHONE]"},
      {"call 555.123.4567", "call [PHI:PHONE]"},
      {"call 5551234567", "call [PHI:PHONE]"},
      {"born 01/02/1980, seen 31/12/2023", "born [PHI:DOB], seen [PHI:DOB]"},
      {"MRN: 12345", "[PHI:MRN]"},
      {"MRN#12345", "[PHI:MRN]"},
      {"mrn12345", "[PHI:MRN]"},
      {"Mrn :# 1234 x", "[PHI:MRN] x"},
      {"Medical Record 1234", "[PHI:MRN]"},
      {"medical_record: 55555", "[PHI:MRN]"},
      {"medical\nrecord 55555", "medical\nrecord 55555"},  // "." stops at a line feed
      {"MRN 123", "MRN 123"},
      {"MRN 12345678901", "MRN 12345678901"},  // eleven digits: no entry matches
      {"MRN 123456789012345", "MRN 123456789012345"},
      // Entries 2 and 6 run before entry 8.
      {"MRN 123456789", "MRN [PHI:SSN9]"},
      {"MRN 1234567890", "MRN [PHI:PHONE]"},
      {"mrn123456789", "[PHI:MRN]"},
      {"١٢٣-٤٥-٦٧٨٩", "[PHI:SSN]"},  // \d is any decimal digit
      {"no identifiers here", "no identifiers here"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize(c.text), c.expected) << c.text;
    EXPECT_EQ(SanitizedString(c.text).as_str(), c.expected) << c.text;
  }
}

TEST(Sanitize, BlanksControlCharactersButKeepsLineFeeds) {
  EXPECT_EQ(sanitize("a\tb\r\nc"), "a b \nc");
  EXPECT_EQ(sanitize("x\x7Fy\u0085z\u009F!\u00A0"), "x y z !\u00A0");
  EXPECT_EQ(sanitize(std::string("nul\0end", 7)), "nul end");
}

TEST(Sanitize, CutsAtTheMessageLimit) {
  const std::string exact(512, 'a');
  EXPECT_EQ(sanitize(exact), exact);

  const std::string long_text(513, 'a');
  const std::string cut = sanitize(long_text);
  EXPECT_EQ(cut, std::string(498, 'a') + "...[truncated]");
  EXPECT_EQ(cut.size(), 512u);

  // Bytes 497 and 498 are one two-byte character: it is dropped whole.
  std::string straddling(497, 'a');
  straddling += "é";
  straddling += std::string(100, 'b');
  const std::string backed_off = sanitize(straddling);
  EXPECT_EQ(backed_off, std::string(497, 'a') + "...[truncated]");
  EXPECT_EQ(backed_off.size(), 511u);
  EXPECT_TRUE(qm_base::is_valid_utf8(backed_off));
}

// Neither the blanking of control characters nor the cut may bring a number
// to light that the patterns then never see.
TEST(Sanitize, LeavesNoPhiMadeByBlankingOrCutting) {
  EXPECT_EQ(sanitize("card 4111\x01"
                     "2222\x01"
                     "3333\x01"
                     "4444"),
            "card [PHI:CARD]");

  // The full text's card number runs on into letters; the cut ends it.
  const std::string card =
      std::string(478, 'a') + " 4111 2222 3333 4444bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  const std::string cut = sanitize(card);
  EXPECT_FALSE(contains_phi(cut));
  EXPECT_EQ(cut, std::string(478, 'a') + " [PHI:CARD]...[truncated]");

  const std::string field = std::string(101, 'f') + " 555-123-4567zzzzzzzzzzzzzzzzzzzzzz";
  EXPECT_FALSE(contains_phi(sanitize_field(field)));
}

TEST(Sanitize, FieldsCutAt128Bytes) {
  const std::string text(300, 'x');
  EXPECT_EQ(sanitize_field(text), std::string(114, 'x') + "...[truncated]");
  EXPECT_EQ(sanitize_field(std::string(128, 'x')), std::string(128, 'x'));
  EXPECT_EQ(sanitize_field("ssn 123-45-6789"), "ssn [PHI:SSN]");
  EXPECT_EQ(sanitize_field(""), "");
}

TEST(Sanitize, CutNeverBacksOffBelowTheStart) {
  // Not reachable through sanitize (its text is repaired first), but the cut
  // itself must stop at the start of a text of continuation bytes.
  const std::string continuation(600, '\x80');
  EXPECT_EQ(truncate_with_marker(continuation, kMessageLimit), "...[truncated]");
  EXPECT_EQ(truncate_with_marker(continuation, kFieldLimit), "...[truncated]");
  EXPECT_EQ(truncate_with_marker("abc", kFieldLimit), "abc");
}

TEST(Sanitize, RepairsTextThatIsNotUtf8BeforeMatching) {
  // A failed service body with stray bytes still has its PHI replaced.
  EXPECT_EQ(sanitize("bad \xFF body 123-45-6789"), "bad \uFFFD body [PHI:SSN]");
  EXPECT_EQ(sanitize("\xC0\xAF"), "\uFFFD\uFFFD");
  EXPECT_TRUE(contains_phi("\xFF 555-123-4567"));
  EXPECT_FALSE(contains_phi("\xFF hello"));
  EXPECT_EQ(sanitize_token("a\xE2\x82z"), "a_z");  // one U+FFFD, one "_"

  // A long invalid body is cut on a character boundary of the repaired text.
  std::string body(497, 'a');
  body += "\xFF\xFF";
  body += std::string(100, 'b');
  const std::string cut = sanitize(body);
  EXPECT_TRUE(qm_base::is_valid_utf8(cut));
  EXPECT_EQ(cut, std::string(497, 'a') + "...[truncated]");
}

TEST(ContainsPhi, AsksTheSamePatterns) {
  EXPECT_TRUE(contains_phi("call me at 555 123 4567? no: 555-123-4567"));
  EXPECT_TRUE(contains_phi("MRN#12345"));
  EXPECT_FALSE(contains_phi("Hello\tthere, how are you?"));
  EXPECT_FALSE(contains_phi(""));
  EXPECT_FALSE(contains_phi(std::string(600, 'a')));
}

TEST(SanitizeToken, ReplacesEachCharacterOutsideTheTokenSet) {
  EXPECT_EQ(sanitize_token("café!\nüber"), "caf____ber");
  const std::string allowed = "Az09_-.:, ()/@#";
  EXPECT_EQ(sanitize_token(allowed), allowed);
  EXPECT_EQ(sanitize_token("ssn 123-45-6789"), "ssn 123-45-6789");  // no PHI patterns
  EXPECT_EQ(sanitize_token("a\tb\x7F"), "a_b_");
  EXPECT_EQ(sanitize_token("中文"), "__");
  EXPECT_EQ(sanitize_token(std::string(200, 'z')), std::string(114, 'z') + "...[truncated]");
  EXPECT_EQ(sanitize_token(""), "");
}

TEST(SanitizedStringTest, FromStaticKeepsItsTextButIsCut) {
  const char* text = "Fixed message with 123-45-6789";
  EXPECT_EQ(SanitizedString::from_static(text).as_str(), text);
  EXPECT_EQ(SanitizedString(text).as_str(), "Fixed message with [PHI:SSN]");
  EXPECT_EQ(sanitize_error_message(text), SanitizedString(text));
  EXPECT_EQ(SanitizedString::from_static(std::string(600, 'm')).as_str(),
            std::string(498, 'm') + "...[truncated]");
  EXPECT_EQ(SanitizedString::from_static("a\tb").as_str(), "a\tb");
  EXPECT_EQ(SanitizedString::from_static("").as_str(), "");
  EXPECT_EQ(SanitizedString().as_str(), "");

  std::string owned = "reach me at a@b.io";
  const SanitizedString taken(std::move(owned));
  EXPECT_EQ(taken.as_str(), "reach me at [PHI:EMAIL]");
  std::ostringstream shown;
  shown << taken;
  EXPECT_EQ(shown.str(), "reach me at [PHI:EMAIL]");
}

TEST(PatternPass, AMatchThatCannotFinishReplacesTheWholeText) {
  // A runaway pattern stands in for any fixed pattern that meets the limit.
  const auto runaway = qm_base::Regex::compile_static(R"((a+)+$)");
  const std::string text = "secret " + std::string(40, 'a') + "!";
  EXPECT_EQ(detail::replace_all_or_mark(runaway, text, "[PHI:X]"), "[PHI:X]");
  EXPECT_TRUE(detail::matches_or_assume(runaway, text));
  EXPECT_FALSE(detail::replace_all_literal(runaway, text, "[PHI:X]"));

  // Bytes that are not UTF-8 are a failed match too.
  const auto digit = qm_base::Regex::compile_static(R"(\d)");
  EXPECT_EQ(detail::replace_all_or_mark(digit, "1 \xFF", "#"), "#");
  EXPECT_EQ(detail::replace_all_or_mark(digit, "a1b22", "$0#"), "a$0#b$0#$0#");  // literal
}

TEST(Sanitize, HostileTextsFinishQuicklyAndComeOutScrubbed) {
  for (const auto& hostile : testing::hostile_texts()) {
    std::string out;
    const double seconds = testing::seconds_for([&] {
      out = sanitize(hostile.text);
      (void)contains_phi(hostile.text);
    });
    EXPECT_LT(seconds, testing::kQuickSeconds) << hostile.name;
    EXPECT_FALSE(contains_phi(out)) << hostile.name;
    EXPECT_LE(out.size(), kMessageLimit) << hostile.name;
  }
  // Identifiers behind long runs are still found.
  EXPECT_EQ(sanitize("MRN" + testing::run(" ") + "12345"), "[PHI:MRN]");
  EXPECT_EQ(sanitize("MRN" + testing::run(":#") + "12345"), "[PHI:MRN]");
  EXPECT_TRUE(contains_phi(testing::run("@") + " x@y.org"));
  EXPECT_TRUE(contains_phi(testing::run("1") + " 123-45-6789"));
}

TEST(Sanitize, ThreadsShareTheTables) {
  std::vector<std::thread> threads;
  std::vector<int> right(8, 0);
  for (std::size_t t = 0; t < right.size(); ++t) {
    threads.emplace_back([&right, t] {
      for (int i = 0; i < 50; ++i) {
        if (sanitize("ssn 123-45-6789") == "ssn [PHI:SSN]") ++right[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : right) EXPECT_EQ(count, 50);
}

}  // namespace
}  // namespace qm_policy
