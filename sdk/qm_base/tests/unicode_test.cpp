// Tests for character properties, case mapping, NFKC and UTF-8 handling.
#include "qm_base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace qm_base {
namespace {

TEST(CharacterProperties, FollowUnicodeDefinitions) {
  struct Case {
    char32_t cp;
    bool white_space, alphabetic, numeric, upper, lower;
  };
  const Case cases[] = {
      {U' ', true, false, false, false, false},
      {U'\t', true, false, false, false, false},
      {0x00A0, true, false, false, false, false},   // no-break space
      {0x2003, true, false, false, false, false},   // em space
      {0x3000, true, false, false, false, false},   // ideographic space
      {0x200B, false, false, false, false, false},  // zero width space is not White_Space
      {U'A', false, true, false, true, false},
      {U'z', false, true, false, false, true},
      {0x00DF, false, true, false, false, true},   // ß
      {0x03A3, false, true, false, true, false},   // Σ
      {0x4E2D, false, true, false, false, false},  // 中
      {U'7', false, false, true, false, false},
      {0x0663, false, false, true, false, false},  // Arabic-Indic three (Nd)
      {0x2167, false, true, true, true, false},    // Roman numeral eight (Nl, Other_Uppercase)
      {0x00BD, false, false, true, false, false},  // ½ (No)
      {0x00AA, false, true, false, false, true},   // ª (Other_Lowercase)
      {U'_', false, false, false, false, false},
      {0x110000, false, false, false, false, false},  // not a code point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.cp));
    EXPECT_EQ(is_white_space(c.cp), c.white_space);
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic);
    EXPECT_EQ(is_numeric(c.cp), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.cp), c.alphabetic || c.numeric);
    EXPECT_EQ(is_uppercase(c.cp), c.upper);
    EXPECT_EQ(is_lowercase(c.cp), c.lower);
  }
}

TEST(CaseMapping, FullMappingWithTheRootLocale) {
  struct Case {
    const char* input;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"Straße", "straße", "STRASSE"},
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                    // final sigma
      {"ΣΑΣ ΟΔΟΣ.", "σας οδος.", "ΣΑΣ ΟΔΟΣ."},     // final before space and punctuation
      {"Σ", "σ", "Σ"},                             // a lone sigma is not final
      {"İstanbul", "i\u0307stanbul", "İSTANBUL"},  // no Turkish rules
      {"ıi", "ıi", "II"},
      {"ﬁ", "ﬁ", "FI"},
      {"ŉ", "ŉ", "\u02BCN"},
      {"Mixed ASCII 123", "mixed ascii 123", "MIXED ASCII 123"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
    EXPECT_EQ(to_upper(c.input), c.upper) << c.input;
  }
  // Ill-formed bytes become U+FFFD rather than passing through.
  EXPECT_EQ(to_lower("A\xFF"
                     "B"),
            "a\uFFFDb");
}

TEST(CaseMapping, AsciiHelpersLeaveOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("ÀB-Ç z"), "Àb-Ç z");
  EXPECT_EQ(ascii_upper("straße"), "STRAßE");
  EXPECT_TRUE(eq_ignore_ascii_case("Voice_Journal", "VOICE_journal"));
  EXPECT_FALSE(eq_ignore_ascii_case("é", "É"));
  EXPECT_FALSE(eq_ignore_ascii_case("abc", "abcd"));
}

TEST(Normalization, NfkcFoldsCompatibilityForms) {
  EXPECT_EQ(nfkc("ﬁ"), "fi");
  EXPECT_EQ(nfkc("①２"), "12");
  EXPECT_EQ(nfkc("e\u0301"), "é");      // composed
  EXPECT_EQ(nfkc("\u212B"), "\u00C5");  // angstrom sign
  EXPECT_EQ(nfkc("x²"), "x2");
  EXPECT_EQ(nfkc(""), "");
}

TEST(Utf8, ValidationRejectsEveryIllFormedSequence) {
  for (const std::string& good :
       {std::string(""), std::string("abc"), std::string("é中😀"), std::string("\x7F"),
        std::string("\xEF\xBF\xBF"), std::string("\xF4\x8F\xBF\xBF"), std::string("a\0b", 3)}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  struct Bad {
    const char* bytes;
    std::size_t valid_up_to;
  };
  const Bad bad[] = {
      {"ab\x80", 2},            // lone continuation
      {"\xC0\xAF", 0},          // overlong "/"
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong three-byte
      {"\xED\xA0\x80", 0},      // surrogate U+D800
      {"\xF0\x80\x80\xAF", 0},  // overlong four-byte
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // invalid lead
      {"x\xE4\xB8", 1},         // truncated
      {"\xC3\x28", 0},          // bad continuation
      {"\xFF", 0},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(is_valid_utf8(b.bytes)) << b.bytes;
    EXPECT_EQ(utf8_valid_up_to(b.bytes), b.valid_up_to) << b.bytes;
  }
  // One U+FFFD per maximal subpart: a truncated sequence is one, bytes that
  // can never start a sequence are one each.
  EXPECT_EQ(utf8_lossy("a\xC0\xAF"
                       "b"),
            "a\uFFFD\uFFFDb");
  EXPECT_EQ(utf8_lossy("a\xE2\x82"
                       "b"),
            "a\uFFFDb");
  EXPECT_EQ(utf8_lossy("\xF0\x90\x80\xF0\x9F\x98\x80"), "\uFFFD\U0001F600");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
}

TEST(Utf8, DecodesAndEncodesCodePoints) {
  const std::string text = "aé中😀";
  EXPECT_EQ(code_points(text), (std::vector<char32_t>{U'a', 0xE9, 0x4E2D, 0x1F600}));
  const auto decoded = decode_utf8(text, 3);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->code_point, 0x4E2Du);
  EXPECT_EQ(decoded->length, 3u);
  EXPECT_EQ(decode_utf8(text, 2), std::nullopt);  // inside é
  EXPECT_EQ(decode_utf8(text, text.size()), std::nullopt);
  std::string out;
  for (char32_t cp : code_points(text)) append_utf8(out, cp);
  EXPECT_EQ(out, text);
  EXPECT_EQ(encode_utf8(0xD800), "\uFFFD");
  EXPECT_EQ(encode_utf8(0x110000), "\uFFFD");
  EXPECT_EQ(encode_utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
  EXPECT_TRUE(is_char_boundary(text, 0));
  EXPECT_TRUE(is_char_boundary(text, 3));
  EXPECT_FALSE(is_char_boundary(text, 2));
  EXPECT_TRUE(is_char_boundary(text, text.size()));
  EXPECT_FALSE(is_char_boundary(text, text.size() + 1));
}

TEST(Utf8, CountsAndTruncatesByCodePoint) {
  const std::string text = "aé中😀b";
  EXPECT_EQ(count_code_points(text), 5u);
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a\xFF"
                              "b"),
            3u);
  EXPECT_EQ(truncate_code_points(text, 0), "");
  EXPECT_EQ(truncate_code_points(text, 2), "aé");
  EXPECT_EQ(truncate_code_points(text, 4), "aé中😀");
  EXPECT_EQ(truncate_code_points(text, 5), text);
  EXPECT_EQ(truncate_code_points(text, 99), text);
  // Combining marks are code points of their own.
  EXPECT_EQ(truncate_code_points("e\u0301x", 1), "e");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("\u00A0\t hello world \u3000\n"), "hello world");
  EXPECT_EQ(trim_start_white_space("\u2003 x "), "x ");
  EXPECT_EQ(trim_end_white_space(" x\u2003 "), " x");
  EXPECT_EQ(trim_white_space(" \u00A0 "), "");
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");  // not White_Space
  EXPECT_EQ(trim_white_space("x \xA0"), "x \xA0");                // a stray byte is not a space
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(Utf8, SplitsAtUnicodeWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("  legal\u00A0winner\n\tthank\u3000 "),
            (Pieces{"legal", "winner", "thank"}));
  EXPECT_EQ(split_white_space(" \u2003 "), Pieces{});
  EXPECT_EQ(split_white_space(""), Pieces{});
  EXPECT_EQ(split_white_space("a\u200Bb c"), (Pieces{"a\u200Bb", "c"}));  // not White_Space
  EXPECT_EQ(split_white_space("x\xA0y z"), (Pieces{"x\xA0y", "z"}));  // a stray byte is not a space
}

}  // namespace
}  // namespace qm_base
