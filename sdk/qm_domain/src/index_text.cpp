// Label words of the history index code, on top of qm_base's Unicode data.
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

}  // namespace qm_domain::index_text
