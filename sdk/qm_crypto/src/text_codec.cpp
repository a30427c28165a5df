// The time text of identity records and the word splitting of recovery
// phrases.
#include <qm_base/result.h>
#include <qm_base/time.h>
#include <qm_base/unicode.h>

#include "internal.h"

namespace qm_crypto::detail {

std::string now_time_text() {
  auto text = qm_base::format_rfc3339(qm_base::SystemClock::instance().now(), qm_base::SecondsFormat::AutoSi,
                                      /*use_z=*/false);
  if (!text) throw qm_base::ProgrammingError("the system clock is out of the calendar's range");
  return std::move(*text);
}

std::vector<std::string> split_unicode_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const auto decoded = qm_base::decode_utf8(text, pos);
    // An ill-formed byte is never white space; step over it as one byte.
    const std::size_t length = decoded ? decoded->length : 1;
    const bool space = decoded && qm_base::is_white_space(decoded->code_point);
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
