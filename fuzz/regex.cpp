// Regular expressions from outside: a pattern and a subject (the input split
// at its first NUL byte), compiled with the length limits a caller would set,
// then every matching operation on the subject. Matches must lie inside the
// subject on code point boundaries, and a failure must be a value.
#include "qm_base/regex.h"

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/unicode.h"

namespace {

// The bounds a caller puts on outside patterns and subjects before compiling.
constexpr std::size_t kMaxPattern = 512;
constexpr std::size_t kMaxSubject = 4096;

void check_match(const qm_base::Match& m, std::string_view subject) {
  FUZZ_CHECK(m.start <= m.end && m.end <= subject.size());
  FUZZ_CHECK(m.text == subject.substr(m.start, m.end - m.start));
  FUZZ_CHECK(qm_base::is_char_boundary(subject, m.start));
  FUZZ_CHECK(qm_base::is_char_boundary(subject, m.end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [pattern, subject] = qm_fuzz::split_at_nul(qm_fuzz::text_of(data, size));
  if (pattern.size() > kMaxPattern || subject.size() > kMaxSubject) return 0;

  auto regex = qm_base::Regex::compile(pattern);
  if (!regex) {
    FUZZ_CHECK(regex.error().kind == qm_base::RegexErrorKind::InvalidPattern ||
               regex.error().kind == qm_base::RegexErrorKind::InvalidUtf8);
    return 0;
  }
  FUZZ_CHECK(regex->as_str() == pattern);
  FUZZ_CHECK(regex->captures_len() >= 1);
  const bool valid_subject = qm_base::is_valid_utf8(subject);

  auto is_match = regex->is_match(subject);
  auto found = regex->find(subject);
  if (!valid_subject) {
    FUZZ_CHECK(!is_match.has_value());
    FUZZ_CHECK(!found.has_value());
    return 0;
  }
  if (is_match && found) {
    FUZZ_CHECK(*is_match == found->has_value());
    if (*found) check_match(**found, subject);
  }

  if (auto all = regex->find_iter(subject)) {
    std::size_t last_end = 0;
    for (const auto& m : *all) {
      check_match(m, subject);
      FUZZ_CHECK(m.start >= last_end);
      last_end = m.end;
    }
  }
  if (auto caps = regex->captures_iter(subject)) {
    for (const auto& c : *caps) {
      FUZZ_CHECK(c.size() == regex->captures_len());
      for (std::size_t i = 0; i < c.size(); ++i) {
        if (auto g = c.get(i)) check_match(*g, subject);
      }
      for (const auto& [name, index] : regex->capture_names()) {
        FUZZ_CHECK(c.get(index) == c.name(name));
      }
    }
  }
  if (auto pieces = regex->split(subject)) {
    for (auto piece : *pieces) FUZZ_CHECK(qm_base::is_valid_utf8(piece));
  }
  (void)regex->splitn(subject, 3);
  // The pattern doubles as a replacement template.
  if (auto replaced = regex->replace_all(subject, pattern)) {
    FUZZ_CHECK(qm_base::is_valid_utf8(*replaced));
  }
  (void)regex->replacen(subject, 2, "<$0>");
  // A few starting offsets, some of them inside a code point.
  for (std::size_t start :
       {std::size_t{1}, subject.size() / 3, subject.size() / 2, subject.size()}) {
    if (start > subject.size()) continue;
    if (auto m = regex->find_at(subject, start); m && *m) {
      check_match(**m, subject);
      FUZZ_CHECK((*m)->start >= start);
    }
  }

  // The escaped pattern matches itself literally.
  auto literal = qm_base::Regex::compile(qm_base::regex_escape(pattern));
  FUZZ_CHECK(literal.has_value());
  if (auto m = literal->find(pattern)) {
    FUZZ_CHECK(m->has_value() && (*m)->start == 0 && (*m)->end == pattern.size());
  }

  std::vector<std::string_view> set_patterns = {pattern, subject.substr(0, kMaxPattern)};
  if (auto set = qm_base::RegexSet::compile(set_patterns)) (void)set->matches(subject);
  return 0;
}
