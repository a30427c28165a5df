// Text helpers shared by the index line, slice and history index code.
//
// Trimming, lower-casing and word splitting exactly as the history index
// rules use them: Unicode White_Space for trimming and splitting, ASCII-only
// lower-casing for ids and statuses, full Unicode lower-casing for free text,
// and "alphanumeric" meaning Unicode Alphabetic or Numeric (Nd, Nl, No).
// Private to qm_domain.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm_domain::index_text {

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// `text` with A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// The full Unicode lower-case mapping of `text` (root locale).
std::string full_lower(std::string_view text);
// Pieces of `text` split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);
// Words of `text` after full lower-casing: maximal runs of alphanumeric
// characters, joined with one blank. "Blood Pressure (Systolic)" gives
// "blood pressure systolic".
std::string label_words(std::string_view text);
// The first `count` characters (Unicode scalar values) of `text`.
std::string_view truncate_chars(std::string_view text, std::size_t count);

}  // namespace qm_domain::index_text
