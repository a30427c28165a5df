// The time text of identity records and the word splitting of recovery
// phrases.
#include "base_shim.h"

#include "internal.h"

namespace qm_crypto::detail {

std::string now_time_text() { return shim::now_rfc3339_auto(); }

std::vector<std::string> split_unicode_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const auto decoded = shim::decode_utf8(text, pos);
    // An ill-formed byte is never white space; step over it as one byte.
    const std::size_t length = decoded ? decoded->length : 1;
    const bool space = decoded && shim::is_white_space(decoded->code_point);
    if (space) {
      if (in_word) words.emplace_back(text.substr(word_start, pos - word_start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      word_start = pos;
    }
    pos += length;
  }
  if (in_word) words.emplace_back(text.substr(word_start));
  return words;
}

}  // namespace qm_crypto::detail
