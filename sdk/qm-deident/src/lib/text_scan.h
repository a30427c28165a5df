// Byte-level helpers the engine's hand-written scans share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qm_base/unicode.h"

namespace qm_deident::scan {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline bool is_word(char c) { return is_alnum(c) || c == '_'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline char lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }

// The byte at i, or '\0' past the end (callers never treat '\0' as a member
// of any class they test for).
inline char at(std::string_view t, std::size_t i) { return i < t.size() ? t[i] : '\0'; }
inline bool digit_at(std::string_view t, std::size_t i) { return i < t.size() && is_digit(t[i]); }
inline bool alpha_at(std::string_view t, std::size_t i) { return i < t.size() && is_alpha(t[i]); }
inline bool word_at(std::string_view t, std::size_t i) { return i < t.size() && is_word(t[i]); }
inline bool blank_at(std::string_view t, std::size_t i) { return i < t.size() && is_blank(t[i]); }

// Whether the byte before i is a word character (false at the text start).
inline bool word_before(std::string_view t, std::size_t i) { return i > 0 && is_word(t[i - 1]); }
inline bool digit_before(std::string_view t, std::size_t i) { return i > 0 && is_digit(t[i - 1]); }

// Length of the run of digits starting at i.
inline std::size_t digit_run(std::string_view t, std::size_t i) {
  std::size_t n = 0;
  while (i + n < t.size() && is_digit(t[i + n])) ++n;
  return n;
}
inline std::size_t alpha_run(std::string_view t, std::size_t i) {
  std::size_t n = 0;
  while (i + n < t.size() && is_alpha(t[i + n])) ++n;
  return n;
}
inline std::size_t skip_blanks(std::string_view t, std::size_t i) {
  while (i < t.size() && is_blank(t[i])) ++i;
  return i;
}

// Value of up to 18 decimal digits (callers bound the length).
inline std::int64_t digits_value(std::string_view t, std::size_t i, std::size_t n) {
  std::int64_t v = 0;
  for (std::size_t k = 0; k < n; ++k) v = v * 10 + (t[i + k] - '0');
  return v;
}

// Whether the text at i begins with `word` (exact bytes).
inline bool starts_with_at(std::string_view t, std::size_t i, std::string_view word) {
  return i <= t.size() && t.substr(i).starts_with(word);
}

// A copy in which only A to Z are lowered, so offsets are shared.
inline std::string ascii_lower_copy(std::string_view t) { return qm_base::ascii_lower(t); }

// The code point starting at i, or U+FFFD with length 1 for a stray byte.
inline qm_base::DecodedCodePoint decode_at(std::string_view t, std::size_t i) {
  if (auto d = qm_base::decode_utf8(t, i)) return *d;
  return {U'\uFFFD', 1};
}
// The code point ending right before i (start offset in `start`).
inline char32_t decode_before(std::string_view t, std::size_t i, std::size_t* start = nullptr) {
  std::size_t s = i;
  while (s > 0) {
    --s;
    if ((static_cast<unsigned char>(t[s]) & 0xC0) != 0x80) break;
  }
  if (start) *start = s;
  auto d = qm_base::decode_utf8(t, s);
  return (d && s + d->length == i) ? d->code_point : U'\uFFFD';
}

// Letter: ASCII letter, or a non-ASCII alphabetic character.
inline bool is_letter_cp(char32_t c) {
  return c < 0x80 ? is_alpha(static_cast<char>(c)) : qm_base::is_alphabetic(c);
}
// Alphanumeric: ASCII letter or digit, or non-ASCII alphabetic or numeric.
inline bool is_alnum_cp(char32_t c) {
  return c < 0x80 ? is_alnum(static_cast<char>(c)) : qm_base::is_alphanumeric(c);
}

}  // namespace qm_deident::scan

namespace qm_deident::scan {
// The first character of the full lower-case mapping of c.
inline char32_t lower_first(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(lower(static_cast<char>(c)));
  const auto lowered = qm_base::to_lower(qm_base::encode_utf8(c));
  if (auto d = qm_base::decode_utf8(lowered, 0)) return d->code_point;
  return c;
}
}  // namespace qm_deident::scan
