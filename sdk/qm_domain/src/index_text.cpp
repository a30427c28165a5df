// Text helpers of the history index code, on top of qm_base's Unicode data.
#include "index_text.h"

#include "qm_base/unicode.h"

namespace qm_domain::index_text {
namespace {

// The code point at `pos` and its length; an ill-formed byte counts as one
// U+FFFD, so hostile input never stalls or overruns.
qm_base::DecodedCodePoint code_point_at(std::string_view text, std::size_t pos) {
  if (auto decoded = qm_base::decode_utf8(text, pos)) return *decoded;
  return {U'\uFFFD', 1};
}

}  // namespace

std::string_view trim(std::string_view text) { return qm_base::trim_white_space(text); }

std::string ascii_lower(std::string_view text) { return qm_base::ascii_lower(text); }

std::string full_lower(std::string_view text) { return qm_base::to_lower(text); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool in_piece = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [cp, length] = code_point_at(text, pos);
    const bool space = qm_base::is_white_space(cp);
    if (space && in_piece) {
      pieces.push_back(text.substr(start, pos - start));
      in_piece = false;
    } else if (!space && !in_piece) {
      start = pos;
      in_piece = true;
    }
    pos += length;
  }
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

std::string label_words(std::string_view text) {
  const std::string lowered = qm_base::to_lower(text);
  std::string out;
  bool in_word = false;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const auto [cp, length] = code_point_at(lowered, pos);
    const bool word_char = qm_base::is_alphanumeric(cp);
    if (word_char) {
      if (!in_word && !out.empty()) out.push_back(' ');
      out.append(lowered, pos, length);
    }
    in_word = word_char;
    pos += length;
  }
  return out;
}

std::string_view truncate_chars(std::string_view text, std::size_t count) {
  return qm_base::truncate_code_points(text, count);
}

}  // namespace qm_domain::index_text
