// Tests for the Rust-dialect regular expressions over PCRE2.
#include "qm_base/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qm_base/testing.h"

namespace qm_base {
namespace {

Regex re(std::string_view pattern) { return Regex::compile_static(pattern); }

// The value of a result that must hold one. A failure is reported, and a
// default value stands in so that one broken case does not stop the rest.
template <class T>
T ok(Result<T, RegexError> result) {
  EXPECT_OK(result);
  return result ? std::move(*result) : T{};
}

bool matches(const Regex& regex, std::string_view text) { return ok(regex.is_match(text)); }

std::vector<std::string> found_texts(const Regex& regex, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& m : ok(regex.find_iter(text))) out.emplace_back(m.text);
  return out;
}

TEST(RegexDialect, RustSyntaxMatchesAsInRust) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {R"(\u{2265})", "a ≥ b", true},
      {R"(\u2265)", "≥", true},
      {R"(\x{2265}\x41)", "≥A", true},
      {R"([\u{2264}\u{2265}]\s*\d)", "≤ 5", true},
      {R"((?i)straße)", "STRAßE", true},
      {R"((?i)\bmax(?:imum)?\b)", "The MAXIMUM dose", true},
      {R"((?i)\bmax(?:imum)?\b)", "maximal", false},
      {R"(\bcafé\b)", "un café noir", true},  // \b is Unicode-aware
      {R"(\bcaf\b)", "un café noir", false},
      {R"(^\d+$)", "١٢٣", true},  // \d is Unicode Nd
      {R"(^\w+$)", "naïve", true},
      {R"(^\s$)", "\u00A0", true},
      {R"(^a.c$)", "a\nc", false},  // . excludes \n
      {R"((?s)^a.c$)", "a\nc", true},
      {R"(abc$)", "abc\n", false},  // $ is end of text outside (?m)
      {R"((?m)abc$)", "abc\nx", true},
      {R"((?m)^$)", "abc\n", true},  // (?m)^ matches after a final newline
      {R"((?x) a b  c  # comment)", "abc", true},
      {R"((?x)[a b]+)", "ab", true},
      {R"((?x)[a b]+)", " ", false},  // (?x) ignores spaces in classes too
      {R"(^[[:alpha:]]+$)", "abcXYZ", true},
      {R"(^[[:alpha:]]+$)", "é", false},  // POSIX classes are ASCII-only
      {R"(^[[:^digit:]]+$)", "é-x", true},
      {R"(^[[:^digit:]]+$)", "a1", false},
      {R"(^a{2,3}$)", "aaa", true},
      {R"(^a{2,3}$)", "aaaa", false},
      {R"(\d{1,2}(st|nd|rd|th)\b)", "the 22nd of May", true},
      {R"(\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2}/\d{1,2}\b)", "on 3/14", true},
      {R"(\bcafe\b)", "cafe\u0301", false},  // a combining accent is part of the word
      {R"(\bनमस्ते\b)", "नमस्ते दुनिया", true},   // vowel signs are word characters
      {R"(^\w+$)", "नमस्ते", true},
      {R"(^[\w-]+$)", "a-é_1", true},
      {R"(\Bb)", "ab", true},
      {R"(\Bb)", "a b", false},
      {R"(^\s$)", "\u0085", true},  // White_Space, unlike Unicode's Z category
      {R"(^\S+$)", "a\u200Bb", true},
      {R"(^\W$)", "\u0301", false},
      {R"(\p{Greek}+)", "ΟΔΟΣ", true},
      {R"(\pL)", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    ASSERT_OK_AND_ASSIGN(const Regex regex, Regex::compile(c.pattern));
    EXPECT_EQ(matches(regex, c.text), c.expected) << c.pattern << " on " << c.text;
  }
}

TEST(RegexDialect, AsciiAndUnicodeTextsSeeTheSameWordRules) {
  // ASCII-only texts take a faster compiled form; appending a non-ASCII word
  // forces the other form, and the matches before it must not change.
  const char* patterns[] = {R"(\b\w+\b)", R"(\B\w)",   R"(\s+)",       R"(\S+)",
                            R"(\W+)",     R"([\w.]+)", R"((?i)\bmy\b)"};
  const char* texts[] = {"my dog_1 ran.  My\tcat\x0Bsat!", "a-b_c 12 x.y", "\x0C\x0D end"};
  for (const char* pattern : patterns) {
    const Regex regex = re(pattern);
    for (const char* text : texts) {
      const std::string ascii = text;
      const std::string mixed = ascii + "\u00A0\u00E9";
      auto ascii_matches = found_texts(regex, ascii);
      auto mixed_matches = found_texts(regex, mixed);
      ASSERT_GE(mixed_matches.size(), ascii_matches.size() > 0 ? ascii_matches.size() - 1 : 0);
      for (std::size_t i = 0; i + 1 < ascii_matches.size(); ++i) {
        EXPECT_EQ(ascii_matches[i], mixed_matches[i]) << pattern << " on " << ascii;
      }
    }
  }
}

TEST(RegexDialect, BadPatternsFailAsValues) {
  struct Case {
    const char* pattern;
    RegexErrorKind kind;
  };
  const Case cases[] = {
      {"(", RegexErrorKind::InvalidPattern},
      {"a{2,1}", RegexErrorKind::InvalidPattern},
      {R"(\u{110000})", RegexErrorKind::InvalidPattern},
      {R"(\u{zz})", RegexErrorKind::InvalidPattern},
      {R"(\u12)", RegexErrorKind::InvalidPattern},
      {R"((?P<x>a)(?P<x>b))", RegexErrorKind::InvalidPattern},
      {"\\", RegexErrorKind::InvalidPattern},
      {"a\xFF", RegexErrorKind::InvalidUtf8},
  };
  for (const auto& c : cases) {
    const auto regex = Regex::compile(c.pattern);
    ASSERT_ERROR_KIND(regex, c.kind) << c.pattern;
    EXPECT_FALSE(regex.error().message().empty());
  }
  EXPECT_ERROR(Regex::compile(R"(\u{zz})"), RegexErrorKind::InvalidPattern,
               "invalid Unicode escape");
  EXPECT_ERROR(Regex::compile("a\xFF"), RegexErrorKind::InvalidUtf8, "pattern is not valid UTF-8");
  // The offset points into the pattern as written, not the translation.
  const auto late = Regex::compile(R"(\u2265\u2265a{2,1}b)");
  ASSERT_ERROR_KIND(late, RegexErrorKind::InvalidPattern);
  EXPECT_EQ(late.error().offset, 17u);
  EXPECT_THROW(Regex::compile_static("("), ProgrammingError);
}

TEST(RegexMatching, FindReportsByteOffsets) {
  const Regex regex = re(R"(\d+)");
  const std::string text = "é 42 x";
  ASSERT_OK_AND_ASSIGN(const std::optional<Match> found, regex.find(text));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->start, 3u);
  EXPECT_EQ(found->end, 5u);
  EXPECT_EQ(found->text, "42");
  EXPECT_EQ(ok(regex.find("none")), std::nullopt);

  // find_at keeps the text before start visible to \b.
  const Regex word = re(R"(\bfoo)");
  EXPECT_EQ(ok(word.find_at("xfoo foo", 1)), (Match{5, 8, "foo"}));
  EXPECT_ERROR_KIND(word.find_at("é", 1), RegexErrorKind::InvalidUtf8);  // not a boundary
  EXPECT_ERROR_KIND(word.find_at("ab", 3), RegexErrorKind::InvalidUtf8);
  EXPECT_TRUE(ok(word.is_match_at("foo x", 0)));
  EXPECT_FALSE(ok(word.is_match_at("foo x", 1)));
}

TEST(RegexDialect, ExtendedPatternsSpanningLinesIgnoreLayout) {
  // Built-in (?x) patterns are written as lines joined by line feeds.
  const Regex regex =
      re("(?ix)\n"
         "\\b(?:up|higher|rising)\n"
         "\\s*(?:and|or|&|/|-|then|,\\s*then)\\s*(?:then\\s+|back\\s+|again\\s+)*\n"
         "(?:down|lower|falling)\\b\n"
         "| \\bups\\s+and\\s+downs\\b   # a fixed phrase\n");
  EXPECT_TRUE(matches(regex, "it went UP and then back down"));
  EXPECT_TRUE(matches(regex, "rising/falling"));
  EXPECT_TRUE(matches(regex, "ups and downs"));
  EXPECT_FALSE(matches(regex, "up, down"));
  EXPECT_FALSE(matches(regex, "upsand downs"));
  EXPECT_TRUE(matches(re(R"((?x)a\ b)"), "a b"));

  // A "[" or "(" inside a comment opens nothing; "#" is a comment only where
  // (?x) is in force.
  const Regex commented = re("(?x) \\d+ # count [unit (optional\n \\w+");
  EXPECT_EQ(found_texts(commented, "12 kgé"), (std::vector<std::string>{"12"}));
  EXPECT_EQ(found_texts(commented, "12 kg"), (std::vector<std::string>{"12"}));
  EXPECT_TRUE(matches(re("(?x) a (?-x: # b) c"), "a # bcé"));
  EXPECT_TRUE(matches(re("(?x: a # [\n) \\w"), "a xé"));
}

TEST(RegexMatching, CapturesDistinguishAbsentFromEmptyGroups) {
  const Regex regex = re(R"((?P<year>\d{4})-(?P<month>\d{2})(-(?<day>\d{2}))?(x*))");
  EXPECT_EQ(regex.captures_len(), 6u);
  ASSERT_EQ(regex.capture_names().size(), 3u);
  EXPECT_EQ(regex.capture_names()[2], (std::pair<std::string, std::size_t>{"day", 4}));

  ASSERT_OK_AND_ASSIGN(const std::optional<Captures> caps, regex.captures("on 2024-03!"));
  ASSERT_TRUE(caps);
  const Captures& c = *caps;
  EXPECT_EQ(c.whole().text, "2024-03");
  EXPECT_EQ(c.name("year")->text, "2024");
  EXPECT_EQ(c.str("month"), "03");
  EXPECT_EQ(c.name("day"), std::nullopt);  // did not take part
  EXPECT_EQ(c.get(3), std::nullopt);
  ASSERT_TRUE(c.get(5));  // took part, matched nothing
  EXPECT_EQ(c.get(5)->text, "");
  EXPECT_EQ(c.get(6), std::nullopt);
  EXPECT_EQ(c.name("nope"), std::nullopt);
  EXPECT_EQ(c.str(9), "");
  ASSERT_OK_AND_ASSIGN(const std::optional<Captures> none, regex.captures("no date"));
  EXPECT_FALSE(none);
}

TEST(RegexMatching, IterationSkipsEmptyMatchesLikeRust) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  const Case cases[] = {
      {"a*", "baaac", {{0, 0}, {1, 4}, {5, 5}}},
      {"", "é中", {{0, 0}, {2, 2}, {5, 5}}},  // empty matches advance by code point
      {"x*", "", {{0, 0}}},
      {R"(\b)", "ab cd", {{0, 0}, {2, 2}, {3, 3}, {5, 5}}},
      {"a|", "aab", {{0, 1}, {1, 2}, {3, 3}}},
      {R"(\d+)", "1 22 333", {{0, 1}, {2, 4}, {5, 8}}},
  };
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(const std::vector<Match> all, re(c.pattern).find_iter(c.text));
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.reserve(all.size());
    for (const auto& m : all) spans.emplace_back(m.start, m.end);
    EXPECT_EQ(spans, c.spans) << c.pattern << " on " << c.text;
  }

  ASSERT_OK_AND_ASSIGN(const std::vector<Captures> caps, re(R"((\w)(\d)?)").captures_iter("a1b"));
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].str(2), "1");
  EXPECT_EQ(caps[1].get(2), std::nullopt);
}

TEST(RegexReplace, TemplatesFollowRustRules) {
  const Regex regex = re(R"((?P<first>\w+)\s+(?P<last>\w+))");
  struct Case {
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"$2 $1", "Smith John!"},
      {"${last}, ${first}", "Smith, John!"},
      {"$last_x", "!"},  // $name takes the longest run: group "last_x" is unknown
      {"${last}_x", "Smith_x!"},
      {"$$1", "$1!"},
      {"$", "$!"},
      {"a$-b", "a$-b!"},
      {"${unclosed", "${unclosed!"},
      {"$9", "!"},
      {"${0}", "John Smith!"},
      {"$01", "John!"},  // a number may have leading zeros
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok(regex.replace("John Smith!", c.replacement)), c.expected) << c.replacement;
  }
}

TEST(RegexReplace, FirstAllAndLimitedReplacements) {
  const Regex digits = re(R"(\d)");
  EXPECT_EQ(ok(digits.replace("a1b2c3", "#")), "a#b2c3");
  EXPECT_EQ(ok(digits.replace_all("a1b2c3", "#")), "a#b#c#");
  EXPECT_EQ(ok(digits.replacen("a1b2c3", 2, "<$0>")), "a<1>b<2>c3");
  EXPECT_EQ(ok(digits.replace_all("none", "#")), "none");
  EXPECT_EQ(ok(re("").replace_all("é中", "-")), "-é-中-");
  EXPECT_EQ(ok(re(R"(\s*\(Performed.*?\))").replace_all("Flu shot (Performed 2x) (Performed)", "")),
            "Flu shot");
  ASSERT_OK_AND_ASSIGN(const std::string shouted,
                       digits.replace_all_with("a1b2", [](const Captures& caps) {
                         return "[" + std::string(caps.whole().text) + "$1]";  // inserted literally
                       }));
  EXPECT_EQ(shouted, "a[1$1]b[2$1]");
}

TEST(RegexSplit, PiecesBetweenMatches) {
  const Regex comma = re(",");
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(ok(comma.split("a,b,")), (Pieces{"a", "b", ""}));
  EXPECT_EQ(ok(comma.split(",a")), (Pieces{"", "a"}));
  EXPECT_EQ(ok(comma.split("")), (Pieces{""}));
  EXPECT_EQ(ok(re(R"(\s+)").split("a  b\tc")), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(ok(comma.splitn("a,b,c", 2)), (Pieces{"a", "b,c"}));
  EXPECT_EQ(ok(comma.splitn("a,b,c", 1)), (Pieces{"a,b,c"}));
  EXPECT_EQ(ok(comma.splitn("a,b,c", 0)), (Pieces{}));
  EXPECT_EQ(ok(comma.splitn("a,b", 9)), (Pieces{"a", "b"}));
}

TEST(RegexSafety, RunawayPatternsAndBadTextFailAsValues) {
  const Regex runaway = re(R"((a+)+$)");
  const std::string text = std::string(40, 'a') + "!";
  EXPECT_ERROR(runaway.is_match(text), RegexErrorKind::MatchLimit,
               "regular expression match limit exceeded");
  EXPECT_ERROR_KIND(runaway.replace_all(text, ""), RegexErrorKind::MatchLimit);

  const Regex any = re(".");
  for (const char* bad : {"a\xFF", "\xED\xA0\x80", "\xC0\xAF"}) {
    EXPECT_ERROR(any.find_iter(bad), RegexErrorKind::InvalidUtf8, "text is not valid UTF-8") << bad;
    EXPECT_ERROR_KIND(any.is_match(bad), RegexErrorKind::InvalidUtf8);
    EXPECT_ERROR_KIND(any.split(bad), RegexErrorKind::InvalidUtf8);
  }
}

TEST(RegexSafety, OneCompiledPatternServesManyThreads) {
  static const Regex shared = re(R"((?i)\b(blood pressure|bp|hypertens\w*)\b)");
  std::vector<std::thread> threads;
  std::vector<int> hits(8, 0);
  for (std::size_t t = 0; t < hits.size(); ++t) {
    threads.emplace_back([&hits, t] {
      for (int i = 0; i < 200; ++i) {
        auto found = shared.find_iter("BP ok; hypertension noted; bpx no");
        if (found && found->size() == 2) ++hits[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : hits) EXPECT_EQ(count, 200);
}

TEST(RegexSets, ReportWhichPatternsMatch) {
  const RegexSet set = RegexSet::compile_static(
      {R"((?i)\baverage\b)", R"((?i)\bmean\b)", R"((?i)\bmax(?:imum)?\b)"});
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(ok(set.matches("What is the MEAN and max?")), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(ok(set.matches("meaning")), (std::vector<std::size_t>{}));
  EXPECT_TRUE(ok(set.is_match("average")));
  EXPECT_FALSE(ok(set.is_match("nothing")));
  EXPECT_ERROR_KIND(set.matches("\xFF"), RegexErrorKind::InvalidUtf8);
  EXPECT_TRUE(ok(set.is_match_at("max and mean", 4)));
  EXPECT_FALSE(ok(set.is_match_at("xmean", 1)));  // \b sees the text before the start
  EXPECT_ERROR_KIND(set.is_match_at("mean", 5), RegexErrorKind::InvalidUtf8);
  EXPECT_EQ(set.patterns()[0], R"((?i)\baverage\b)");

  const auto bad = RegexSet::compile(std::vector<std::string>{"ok", "(", "fine"});
  ASSERT_ERROR_KIND(bad, RegexErrorKind::InvalidPattern);
  EXPECT_EQ(bad.error().pattern_index, 1u);
  EXPECT_THROW(RegexSet::compile_static({"a", "["}), ProgrammingError);
}

TEST(RegexEscape, EscapedTextMatchesItselfLiterally) {
  for (const char* literal : {"a.b*c", "(1+1)=2?", "$5 [x] {y} ^z | w\\", "a-b&c~d#e", "é中"}) {
    std::string pattern = "^";
    pattern.append(regex_escape(literal)).append("$");
    const Regex regex = re(pattern);
    EXPECT_TRUE(matches(regex, literal)) << literal;
    EXPECT_EQ(found_texts(regex, std::string(literal) + "x").size(), 0u) << literal;
  }
}

}  // namespace
}  // namespace qm_base
