// Regular expressions for the core, over PCRE2.
//
// Patterns are written in the Rust regex dialect that the core's rules use:
// inline flags (?i) (?m) (?s) (?x) (?U), named groups (?P<name>...) and
// (?<name>...), escapes \u{2265} \x{2265} \xHH, lazy and counted repetition,
// and Unicode-aware \d \w \s \b with Rust's definitions (\w covers letters,
// marks, digits and connectors of every script; \s is White_Space), and
// ASCII-only POSIX classes such as [[:alpha:]]. Not supported: nested
// classes and class set operations ([a-z&&[^aeiou]]). Patterns are
// translated once at compile time and matched with UTF + UCP, "$" meaning end
// of text outside (?m), JIT when the machine offers it, and a match limit so
// a runaway pattern fails as a value instead of hanging.
//
// Offsets are byte offsets into the searched text. Match and Captures hold
// string_views into that text: the caller keeps the text alive while using
// them.
//
// Thread safety: a compiled Regex or RegexSet is immutable; copies share the
// compiled code and may be used from any number of threads at once (every
// match call brings its own match data; the JIT stack is per thread). Compile each built-in
// pattern once per process, typically as a function-local static:
//
//   static const qm_base::Regex kDate = qm_base::Regex::compile_static(R"(\d{4}-\d{2}-\d{2})");
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/result.h"

namespace qm_base {

enum class RegexErrorKind : std::uint8_t {
  // The pattern does not compile (bad syntax, unsupported construct).
  InvalidPattern,
  // The searched text (or a pattern) is not valid UTF-8; detail: which.
  InvalidUtf8,
  // The search needed more backtracking steps (or JIT stack) than allowed.
  MatchLimit,
  // Any other failure reported by the matching engine.
  Internal,
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::RegexErrorKind> {
  using K = qm_base::RegexErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidPattern, "invalid_pattern", "{}"},
      {K::InvalidUtf8, "invalid_utf8", "{} is not valid UTF-8"},
      {K::MatchLimit, "match_limit", "{}"},
      {K::Internal, "internal", "{}"},
  };
};

namespace qm_base {

// A failed compile or search. The detail is a description (the engine's
// message for a bad pattern) and never contains the searched text.
struct RegexError : Error<RegexErrorKind> {
  using Error::Error;
  RegexError(RegexErrorKind kind, std::string detail, std::size_t offset, std::size_t pattern_index,
             SourceLocation where = SourceLocation::current())
      : Error(kind, std::move(detail), where), offset(offset), pattern_index(pattern_index) {}

  // For InvalidPattern: byte offset in the pattern as written where the
  // problem was found (best effort). Otherwise 0.
  std::size_t offset = 0;
  // For a RegexSet: index of the pattern that failed to compile. Otherwise 0.
  std::size_t pattern_index = 0;
};

// One match: [start, end) byte offsets in the searched text and that text.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;

  friend bool operator==(const Match&, const Match&) = default;
};

// The groups of one match. Group 0 is the whole match and always present; a
// group that did not take part in the match is std::nullopt (distinct from a
// group that matched the empty text).
class Captures {
 public:
  // Number of groups including group 0.
  std::size_t size() const { return groups_.size(); }
  // Group i, or nullopt when i is out of range or the group did not match.
  std::optional<Match> get(std::size_t index) const;
  // Named group, or nullopt when there is no such name or it did not match.
  std::optional<Match> name(std::string_view group_name) const;
  // Group 0: the whole match.
  const Match& whole() const { return *groups_.front(); }
  // Text of group i, or "" when absent (convenience for templates).
  std::string_view str(std::size_t index) const;
  // Text of the named group, or "" when absent.
  std::string_view str(std::string_view group_name) const;

  // Builds a Captures; used by the implementation. groups must hold group 0.
  Captures(std::vector<std::optional<Match>> groups,
           std::shared_ptr<const std::vector<std::pair<std::string, std::size_t>>> names)
      : groups_(std::move(groups)), names_(std::move(names)) {}

 private:
  std::vector<std::optional<Match>> groups_;
  std::shared_ptr<const std::vector<std::pair<std::string, std::size_t>>> names_;
};

class Regex {
 public:
  // Compiles a pattern of the dialect above. Returns the Regex, or a
  // RegexError of kind InvalidPattern (or InvalidUtf8 for a pattern that is
  // not UTF-8).
  static Result<Regex, RegexError> compile(std::string_view pattern);

  // Compiles a built-in pattern. Returns the Regex; throws ProgrammingError
  // when the pattern does not compile (a fault in the program, not in input).
  static Regex compile_static(std::string_view pattern);

  // The pattern as written.
  const std::string& as_str() const;
  // Number of groups including group 0.
  std::size_t captures_len() const;
  // Group names with their group numbers, in group-number order.
  const std::vector<std::pair<std::string, std::size_t>>& capture_names() const;

  // All matching operations below return RegexError (InvalidUtf8,
  // MatchLimit or Internal) instead of a result when the text is not valid
  // UTF-8 or the engine gives up; they never report a partial result as
  // complete.

  // Whether the pattern matches anywhere in text.
  Result<bool, RegexError> is_match(std::string_view text) const;
  // Whether it matches when the search starts at byte offset start (as
  // find_at).
  Result<bool, RegexError> is_match_at(std::string_view text, std::size_t start) const;

  // The leftmost-first match, or nullopt when there is none.
  Result<std::optional<Match>, RegexError> find(std::string_view text) const;
  // The first match starting the search at byte offset start (look-behind
  // and \b still see the text before start). REQUIRES: start <= text.size()
  // and start on a code point boundary; otherwise InvalidUtf8.
  Result<std::optional<Match>, RegexError> find_at(std::string_view text, std::size_t start) const;

  // The groups of the first match, or nullopt when there is none.
  Result<std::optional<Captures>, RegexError> captures(std::string_view text) const;

  // Every non-overlapping match, left to right. After an empty match the
  // search resumes one code point further on; an empty match directly after
  // a previous match is skipped (Rust's rules).
  Result<std::vector<Match>, RegexError> find_iter(std::string_view text) const;
  // The groups of every non-overlapping match, as find_iter.
  Result<std::vector<Captures>, RegexError> captures_iter(std::string_view text) const;

  // Replaces the first match (replace) or every match (replace_all) with the
  // expanded template: $N and ${N} insert group N, $name and ${name} the named
  // group ($name takes the longest run of [A-Za-z0-9_]), $$ a dollar sign; an
  // absent or unknown group inserts nothing; a "$" not followed by a name or
  // "{" is kept as is. Returns the new text.
  Result<std::string, RegexError> replace(std::string_view text,
                                          std::string_view replacement) const;
  Result<std::string, RegexError> replace_all(std::string_view text,
                                              std::string_view replacement) const;
  // As replace_all with at most limit replacements (0 means no limit).
  Result<std::string, RegexError> replacen(std::string_view text, std::size_t limit,
                                           std::string_view replacement) const;
  // Replaces every match with what the function returns for its groups; the
  // returned text is inserted literally (no template expansion).
  Result<std::string, RegexError> replace_all_with(
      std::string_view text, const std::function<std::string(const Captures&)>& replacer) const;

  // Expands a replacement template (rules as replace) for one match.
  static std::string expand(const Captures& caps, std::string_view replacement);

  // The pieces of text between matches, including empty leading and trailing
  // pieces (Rust's split): "a,b," split on "," gives "a", "b", "".
  Result<std::vector<std::string_view>, RegexError> split(std::string_view text) const;
  // As split with at most limit pieces; the last piece holds the rest of the
  // text. limit 0 gives no pieces.
  Result<std::vector<std::string_view>, RegexError> splitn(std::string_view text,
                                                           std::size_t limit) const;

  struct Impl;

 private:
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
  friend class RegexSet;
};

// A list of patterns matched together: which of them match a text. Thread
// safety as Regex.
class RegexSet {
 public:
  // Compiles every pattern. Returns the set, or the first pattern's error
  // with pattern_index set.
  static Result<RegexSet, RegexError> compile(const std::vector<std::string_view>& patterns);
  static Result<RegexSet, RegexError> compile(const std::vector<std::string>& patterns);
  // As compile; throws ProgrammingError when a built-in pattern is bad.
  static RegexSet compile_static(const std::vector<std::string_view>& patterns);

  // Number of patterns.
  std::size_t size() const { return regexes_.size(); }
  // The patterns as written, in order.
  std::vector<std::string> patterns() const;
  // Whether any pattern matches.
  Result<bool, RegexError> is_match(std::string_view text) const;
  // Whether it matches when the search starts at byte offset start (as
  // find_at).
  Result<bool, RegexError> is_match_at(std::string_view text, std::size_t start) const;
  // Indices of the patterns that match, ascending.
  Result<std::vector<std::size_t>, RegexError> matches(std::string_view text) const;

 private:
  explicit RegexSet(std::vector<Regex> regexes) : regexes_(std::move(regexes)) {}
  std::vector<Regex> regexes_;
};

// Escapes every regex meta character in text so that it matches literally.
std::string regex_escape(std::string_view text);

}  // namespace qm_base
