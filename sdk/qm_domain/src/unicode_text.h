// Small Unicode helpers for the term, slug and unit normalisations: code-point
// iteration over UTF-8, the Alphabetic / Numeric / White_Space properties and
// the full lower-case mapping of the root locale, all through ICU.
//
// Private to qm_domain until the shared Unicode facility of qm_base is
// available; the properties are the ones the normalisations are defined on
// (Numeric is general category Nd, Nl or No; never locale-dependent).
#pragma once

#include <string>
#include <string_view>

namespace qm_domain::text {

// Decodes the next code point of `text` at `pos` and advances `pos`. An
// ill-formed sequence reads as U+FFFD and advances past the bad bytes.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

bool is_alphabetic(char32_t cp) noexcept;
bool is_numeric(char32_t cp) noexcept;
bool is_white_space(char32_t cp) noexcept;

// Full Unicode lower-casing with the root locale ("ẞ" to "ß", final sigma).
std::string to_lower(std::string_view text);

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text) noexcept;

// A copy with A-Z turned into a-z and every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` equals `b` ignoring the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

}  // namespace qm_domain::text
