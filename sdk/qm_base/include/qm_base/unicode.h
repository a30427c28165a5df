// Unicode text facilities for the core, over ICU.
//
// "Characters" in the core are Unicode scalar values (code points other than
// surrogates); counts and truncation are by code point, never by byte.
// Character properties follow Unicode's own definitions: White_Space,
// Alphabetic, Numeric = general category Nd, Nl or No, Uppercase and
// Lowercase. Case mapping is the full, locale-independent mapping (the root
// locale): "ß" upper-cases to "SS", a final capital sigma lower-cases to "ς",
// and "İ" lower-cases to "i̇" (no Turkish rules).
//
// Functions that transform text expect valid UTF-8; invalid bytes are
// replaced with U+FFFD rather than passed through or treated as an error.
// The ICU-backed ones (to_lower, to_upper, nfkc) REQUIRE a text of at most
// 256 MiB; a larger one throws ProgrammingError (callers cap outside input
// long before).
// Nothing here keeps state; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_base {

// Character properties of one code point. A value that is not a code point
// (above U+10FFFF) has none of them.
bool is_white_space(char32_t cp);
bool is_alphabetic(char32_t cp);
bool is_numeric(char32_t cp);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t cp);  // is_alphabetic || is_numeric
bool is_uppercase(char32_t cp);
bool is_lowercase(char32_t cp);

// Full case mapping of a UTF-8 text with the root locale. Returns the mapped
// text (which may be longer than the input).
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// ASCII-only case mapping: A-Z <-> a-z, every other byte unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Whether a and b are equal when ASCII letters are compared without case.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// Unicode Normalization Form KC of a UTF-8 text ("ﬁ" gives "fi").
std::string nfkc(std::string_view utf8);

// Whether bytes are well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Length of the longest valid UTF-8 prefix of bytes.
std::size_t utf8_valid_up_to(std::string_view bytes);
// The text with every ill-formed sequence replaced by U+FFFD, one per
// maximal subpart (as Unicode recommends): "\xE2\x82" is one U+FFFD, "\xC0\xAF"
// two.
std::string utf8_lossy(std::string_view bytes);

// One decoded code point and the number of bytes it takes.
struct DecodedCodePoint {
  char32_t code_point = 0;
  std::size_t length = 0;
};
// Decodes the code point starting at byte offset pos. Returns nullopt when pos
// is at or past the end or the bytes there are not a well-formed sequence.
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes, std::size_t pos);
// Every code point of a UTF-8 text (ill-formed sequences give U+FFFD).
std::vector<char32_t> code_points(std::string_view utf8);
// Appends the UTF-8 form of cp to out. A surrogate or a value above
// U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t cp);
// The UTF-8 form of one code point (as append_utf8).
std::string encode_utf8(char32_t cp);

// Whether byte offset index starts a code point (or is the end of the text).
// An offset past the end is not a boundary.
bool is_char_boundary(std::string_view utf8, std::size_t index);

// Number of code points in a UTF-8 text (each ill-formed byte counts as one).
std::size_t count_code_points(std::string_view utf8);
// The longest prefix of at most max_code_points code points; never splits a
// code point. Returns a view into utf8.
std::string_view truncate_code_points(std::string_view utf8, std::size_t max_code_points);

// Removes leading and/or trailing White_Space code points. Returns a view
// into utf8.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_start_white_space(std::string_view utf8);
std::string_view trim_end_white_space(std::string_view utf8);

// The pieces of utf8 between runs of White_Space code points, empty pieces
// dropped; views into utf8. An ill-formed byte is never white space.
std::vector<std::string_view> split_white_space(std::string_view utf8);

}  // namespace qm_base
