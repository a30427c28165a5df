// Passphrase normal forms, generated characters and groups, and the rating.
#include "qm_vault/recovery_kit_passphrase.h"

#include <gtest/gtest.h>
#include <qm_base/unicode.h>

#include <cmath>
#include <string>
#include <vector>

#include "recovery_kit/recovery_kit_passphrase_internal.h"

namespace qm_vault::recovery_kit {
namespace {

std::vector<char32_t> chars_of(std::string_view text) { return qm_base::code_points(text); }

std::string text_of(const std::vector<char32_t>& chars) {
  std::string out;
  for (const char32_t c : chars) qm_base::append_utf8(out, c);
  return out;
}

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

double char_bits(int pool, std::size_t effective) {
  return 0.5 * std::log2(static_cast<double>(pool)) * static_cast<double>(effective);
}

TEST(PassphraseFormsTest, WordsSplitOnlyAtTheFourSeparators) {
  using W = std::vector<std::string>;
  EXPECT_EQ(strings(passphrase_words("blue-river__stone.")), (W{"blue", "river", "stone"}));
  EXPECT_EQ(strings(passphrase_words("...")), W{});
  EXPECT_EQ(strings(passphrase_words("")), W{});
  EXPECT_EQ(strings(passphrase_words("one\ttwo")), W{"one\ttwo"});
  EXPECT_EQ(strings(passphrase_words(" a b\nc ")), (W{"a", "b\nc"}));
  // A separator byte is never found inside a multi-byte character.
  EXPECT_EQ(strings(passphrase_words("\xC3\xA9t\xC3\xA9-\xE2\x80\x94")),
            (W{"\xC3\xA9t\xC3\xA9", "\xE2\x80\x94"}));
}

TEST(PassphraseFormsTest, LeetFormReplacesLookAlikesOnly) {
  EXPECT_EQ(text_of(leet_normalised(chars_of("r1v3r$t0n3!"))), "riverstonei");
  EXPECT_EQ(text_of(leet_normalised(chars_of("2fa+96"))), "2fa+96");
  EXPECT_EQ(text_of(leet_normalised(chars_of("@4578"))), "aastb");
  EXPECT_TRUE(leet_normalised({}).empty());
}

TEST(PassphraseFormsTest, UnshiftedDigitsFollowTheUsKeyboard) {
  std::vector<char32_t> out;
  unshifted_digits(chars_of("!@#"), out);
  EXPECT_EQ(text_of(out), "123");
  out.clear();
  unshifted_digits(chars_of("$%^&*()"), out);
  EXPECT_EQ(text_of(out), "4567890");
  // Appends; letters and other symbols are kept.
  unshifted_digits(chars_of("aZ-+~\xC3\xA9"), out);
  EXPECT_EQ(text_of(out), "4567890aZ-+~\xC3\xA9");
}

TEST(PassphraseCharsTest, LowFiveBitsIndexTheAlphabet) {
  const std::vector<std::uint8_t> bytes = {0, 10, 31, 32, 255};
  EXPECT_EQ(text_of(passphrase_chars(bytes)), "0AZ0Z");
  EXPECT_TRUE(passphrase_chars({}).empty());
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text = text_of(passphrase_chars(all));
  for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text[i], kPassphraseAlphabet[i % 32]);
}

TEST(PassphraseCharsTest, GroupsCutInOrder) {
  const auto sixteen = chars_of("0123456789ABCDEF");
  const auto groups = passphrase_groups(sixteen, 4);
  ASSERT_EQ(groups.size(), 4u);
  std::string joined;
  for (const auto& g : groups) joined += (joined.empty() ? "" : "-") + g;
  EXPECT_EQ(joined, "0123-4567-89AB-CDEF");
  EXPECT_EQ(joined.size(), 19u);
  EXPECT_EQ(passphrase_groups(chars_of("0123456789"), 4),
            (std::vector<std::string>{"0123", "4567", "89"}));
  EXPECT_TRUE(passphrase_groups({}, 4).empty());
  EXPECT_TRUE(passphrase_groups({}, 1).empty());
}

TEST(RecoveryWordsTest, SplitAtUnicodeWhiteSpaceAndLowerCased) {
  const std::vector<std::string> texts = {"  Abandon\tABOUT ", "", "zoo\xE2\x80\x83Stra\xC3\x9F"};
  EXPECT_EQ(normalize_recovery_words(texts),
            (std::vector<std::string>{"abandon", "about", "zoo", "stra\xC3\x9F"}));
}

// Effective length: every marked pattern counts once, every character at
// most twice.
TEST(PassphraseRatingTest, PatternsCountAsOneCharacter) {
  struct Case {
    const char* lower;
    std::size_t effective;
  };
  const Case cases[] = {
      {"aaaaaaaaaaaaaaaaaaaa", 2},  // a repeated character counts at most twice
      {"password", 1},              // denied word
      {"p@$$w0rd", 1},              // denied word through look-alikes
      {"xp@$$w0rd9kq", 5},          // x, the word, 9, k, q
      {"kabcdz", 3},                // alphabet run: k, abcd, z
      {"k9876z", 3},                // digits counting down
      {"qwerkz", 3},                // top letter row
      {"k!@#z", 3},                 // shifted digits run like digits
      {"ab", 2},                    // runs need three characters
      {"kabz", 4},
      {"1qaz2wsx", 1},     // column walk of eight
      {"1qaz-2wsx", 1},    // whole separator-bounded segment
      {"m-1qaz-2wsx", 3},  // m, -, the walk as a whole segment
      {"m1qaz-2wsx", 4},   // not a whole segment: m, 1qaz, -, 2wsx
      {"1q.az2w", 1},      // an unmatched "." is stepped over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lower);
    EXPECT_EQ(detail::effective_length(c.lower), c.effective);
  }
}

TEST(PassphraseRatingTest, ShortPassphrasesAreMeasuredAfterNfkc) {
  const auto short_one = passphrase_strength("abcdefghij1", {});
  EXPECT_FALSE(short_one.acceptable);
  EXPECT_EQ(short_one.estimated_bits, 0.0);
  EXPECT_EQ(short_one.reason, "use at least 12 characters");
  // Eleven scalar values, twelve after NFKC ("\xEF\xAC\x81" is the fi ligature).
  const auto ligature = passphrase_strength("\xEF\xAC\x81rmZq7vB2wK", {});
  EXPECT_NE(ligature.reason, "use at least 12 characters");
  // Full-width letters are measured as their ASCII forms: same bits as ASCII.
  const auto full_width = passphrase_strength(
      "\xEF\xBD\x8B\xEF\xBD\x8D\xEF\xBD\x99\xEF\xBD\x90\xEF\xBD\x96\xEF\xBD\x87"
      "\xEF\xBD\x94\xEF\xBD\x88\xEF\xBD\x97\xEF\xBD\x8A\xEF\xBD\x8E\xEF\xBD\x92",
      {});
  EXPECT_DOUBLE_EQ(full_width.estimated_bits,
                   passphrase_strength("kmypvgthwjnr", {}).estimated_bits);
}

TEST(PassphraseRatingTest, ReusingThreeRecoveryWordsIsRefused) {
  const std::vector<std::string> phrase = {
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon About"};
  const auto three = passphrase_strength("Abandon-about-abandon-kettle-Rx81q", phrase);
  EXPECT_FALSE(three.acceptable);
  EXPECT_EQ(three.estimated_bits, 0.0);
  EXPECT_EQ(three.reason, "do not reuse words from the recovery phrase");
  const auto two = passphrase_strength("Abandon-about-kettle-Rx81q-Vm3w", phrase);
  EXPECT_NE(two.reason, "do not reuse words from the recovery phrase");
}

TEST(PassphraseRatingTest, ListWordsGiveElevenBitsEachFromFour) {
  // Letters a, d, i, l and "." only, so the character estimate stays low
  // (10 effective characters over a pool of 59).
  const auto four = passphrase_strength("add.dad.dial.ill", {});
  EXPECT_DOUBLE_EQ(four.estimated_bits, 44.0);
  EXPECT_FALSE(four.acceptable);
  EXPECT_EQ(four.reason, "too easy to guess; use a longer passphrase or the generated one");

  const auto five = passphrase_strength("add.dad.dial.ill.all", {});
  EXPECT_DOUBLE_EQ(five.estimated_bits, 55.0);
  EXPECT_TRUE(five.acceptable);
  EXPECT_EQ(five.reason, "");

  // Repeated words count once; phrase words do not count.
  EXPECT_DOUBLE_EQ(passphrase_strength("add.dad.dial.ill.add", {}).estimated_bits, 44.0);
  const std::vector<std::string> phrase = {"dial"};
  EXPECT_DOUBLE_EQ(passphrase_strength("add.dad.dial.ill.all", phrase).estimated_bits, 44.0);
  // Three words are not enough for a word estimate.
  EXPECT_DOUBLE_EQ(passphrase_strength("add.dad.dial.dial", {}).estimated_bits, char_bits(59, 10));
}

TEST(PassphraseRatingTest, CharacterEstimateUsesThePoolAndEffectiveLength) {
  // Pool: lower 26 + digits 10 + other 33 ("@", "$"); five effective characters.
  EXPECT_DOUBLE_EQ(passphrase_strength("xp@$$w0rd9kq", {}).estimated_bits, char_bits(69, 5));
  // Upper-case letters widen the pool although the count is on the lower text.
  EXPECT_DOUBLE_EQ(passphrase_strength("AAAAAAAAAAAAAAAAAAAA", {}).estimated_bits,
                   char_bits(26, 2));
  const auto strong = passphrase_strength("Tq7#mV2x!Lp9wRz4Kd8%", {});
  EXPECT_TRUE(strong.acceptable);
  EXPECT_GE(strong.estimated_bits, 50.0);
}

TEST(PassphraseCharacterStepsTest, SequencesAreTheSevenRowsInOrder) {
  std::vector<std::string> texts;
  for (const auto& list : sequence_char_lists()) texts.push_back(text_of(list));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"abcdefghijklmnopqrstuvwxyz", "01234567890", "qwertyuiop",
                                      "asdfghjkl", "zxcvbnm", "qwertzuiop", "azertyuiop"}));
}

TEST(PassphraseCharacterStepsTest, OnlySpaceHyphenAndUnderscoreAreSkipped) {
  struct Case {
    std::string_view text;
    std::string_view kept;
  };
  for (const Case& c : std::vector<Case>{{"a-b_c d", "abcd"},
                                         {"a.b", "a.b"},
                                         {"tab\there", "tab\there"},
                                         {"- _", ""},
                                         {"", ""},
                                         {"\xC3\xA9-\xE2\x80\x94", "\xC3\xA9\xE2\x80\x94"}}) {
    EXPECT_EQ(text_of(chars_without_separators(c.text)), c.kept) << c.text;
  }
  const std::vector<char32_t> chars = chars_of("ab- c_.d");
  EXPECT_EQ(non_separator_positions(chars, 0, chars.size()),
            (std::vector<std::size_t>{0, 1, 4, 6, 7}));
  EXPECT_EQ(non_separator_positions(chars, 2, 5), (std::vector<std::size_t>{4}));
  EXPECT_TRUE(non_separator_positions(chars, 3, 3).empty());
  const std::vector<std::size_t> positions = {7, 0, 4};
  EXPECT_EQ(text_of(chars_at_positions(chars, positions)), "dac");
  EXPECT_TRUE(chars_at_positions(chars, {}).empty());
}

TEST(PassphraseCharacterStepsTest, FirstFlagOnlyWithinTheRange) {
  const std::vector<bool> first = {true, true, false, false, true};
  const std::vector<bool> second = {true, false, true, false, false};
  EXPECT_EQ(first_flag_only(first, second, 0, 5),
            (std::vector<bool>{false, true, false, false, true}));
  EXPECT_EQ(first_flag_only(first, second, 1, 3), (std::vector<bool>{true, false}));
  EXPECT_TRUE(first_flag_only(first, second, 2, 2).empty());
}

}  // namespace
}  // namespace qm_vault::recovery_kit
