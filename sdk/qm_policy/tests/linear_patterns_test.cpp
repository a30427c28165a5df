// The linear forms of the e-mail and record-number patterns find exactly what
// the plain forms find, on random texts made of the pieces those patterns
// care about, and stay fast where the plain forms do not.
#include "linear_patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "adversarial.h"
#include "qm_base/regex.h"

namespace qm_policy {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

Spans spans_of(const qm_base::Regex& regex, const std::string& text) {
  auto found = regex.find_iter(text);
  EXPECT_TRUE(found.has_value()) << text;
  Spans spans;
  if (found) {
    for (const auto& m : *found) spans.emplace_back(m.start, m.end);
  }
  return spans;
}

std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

struct Pair {
  const char* name;
  std::string_view plain;
  std::string_view linear;
  std::vector<std::string> pieces;
};

TEST(LinearPatterns, FindTheSameMatchesAsThePlainForms) {
  const Pair pairs[] = {
      {"message email",
       R"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)",
       detail::kMessageEmailPattern,
       {"a", "bc", "Z", "1", ".", "-", "_", "%", "+", "@", " ", "é", "org", "x@y.io"}},
      {"document email",
       R"(\b[\w.+-]+@[\w-]+\.[\w.-]+\b)",
       detail::kDocumentEmailPattern,
       {"a", "bc", "1", ".", "-", "_", "+", "@", " ", "é", "中", "\u0301", "x@y.io", "!"}},
      {"record number",
       R"((?i)\b(?:MRN|Acct|Account|Record)\s*#?\s*[:.]?\s*[\w-]*\d[\w-]*\b)",
       detail::kDocumentRecordNumberPattern,
       {"Record", "mrn", "ACCT", "Account", " ", "\t", "#", ":", ".", "1", "A", "-", "_", "é", "x",
        "\u00A0"}},
  };
  std::mt19937 rng(20240611);
  for (const auto& pair : pairs) {
    const auto plain = qm_base::Regex::compile_static(pair.plain);
    const auto linear = qm_base::Regex::compile_static(pair.linear);
    int with_matches = 0;
    for (int i = 0; i < 20'000; ++i) {
      const std::string text = random_text(rng, pair.pieces);
      const Spans expected = spans_of(plain, text);
      ASSERT_EQ(spans_of(linear, text), expected) << pair.name << " on \"" << text << "\"";
      if (!expected.empty()) ++with_matches;
    }
    // The random texts do exercise matches, not only misses.
    EXPECT_GT(with_matches, 1'000) << pair.name;
  }
}

TEST(LinearPatterns, StayFastWhereThePlainFormsBacktrack) {
  const std::pair<std::string_view, std::string> cases[] = {
      {detail::kMessageEmailPattern, "é " + testing::run("a.") + "@" + testing::run("b.") + "c"},
      {detail::kMessageEmailPattern, testing::run("a.") + " @x"},
      {detail::kDocumentEmailPattern, "é " + testing::run("a.") + "@" + testing::run("b-") + "!"},
      {detail::kDocumentRecordNumberPattern, "Record" + testing::run(" ") + "x"},
      {detail::kDocumentRecordNumberPattern,
       "é Record" + testing::run(" ") + "#" + testing::run(" ") + ":" + testing::run(" ") + "x"},
  };
  for (const auto& [pattern, text] : cases) {
    const auto regex = qm_base::Regex::compile_static(pattern);
    bool completed = false;
    // A named reference: clang 14 cannot capture a structured binding.
    const auto& subject = text;
    const double seconds =
        testing::seconds_for([&] { completed = regex.find_iter(subject).has_value(); });
    EXPECT_TRUE(completed) << pattern;
    EXPECT_LT(seconds, testing::kQuickSeconds) << pattern;
  }
}

}  // namespace
}  // namespace qm_policy
