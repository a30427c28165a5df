// Passphrase normal forms, generated-passphrase characters and the passphrase
// rating of the recovery kit. Every copy of the passphrase or of the recovery
// words made here is wiped before it is released.
#include "qm_vault/recovery_kit_passphrase.h"

#include <qm_base/secret.h>
#include <qm_base/unicode.h>
#include <qm_crypto/mnemonic.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "recovery_kit/recovery_kit_passphrase_internal.h"

namespace qm_vault::recovery_kit {
namespace {

constexpr bool is_word_separator(char32_t c) {
  return c == U' ' || c == U'-' || c == U'_' || c == U'.';
}

// Common passwords and words too close to this system to protect anything.
constexpr std::array<std::u32string_view, 61> kDeniedWords = {
    U"password", U"passwort", U"passphrase",    U"qwerty",   U"azerty",   U"letmein",
    U"welcome",  U"admin",    U"administrator", U"iloveyou", U"monkey",   U"dragon",
    U"football", U"baseball", U"basketball",    U"soccer",   U"hockey",   U"sunshine",
    U"princess", U"master",   U"shadow",        U"superman", U"batman",   U"trustno",
    U"starwars", U"login",    U"secret",        U"changeme", U"hello",    U"freedom",
    U"whatever", U"charlie",  U"michael",       U"jennifer", U"jordan",   U"hunter",
    U"ranger",   U"buster",   U"thomas",        U"tigger",   U"robert",   U"access",
    U"flower",   U"cheese",   U"computer",      U"internet", U"summer",   U"winter",
    U"spring",   U"autumn",   U"love",          U"jesus",    U"zephrane", U"corvalis",
    U"recovery", U"backup",   U"default",       U"guest",    U"root",     U"test",
    U"temp",
};

// Straight runs of the alphabet, the digits and the letter rows of common
// keyboards; a run typed forwards or backwards is one pattern.
constexpr std::array<std::u32string_view, 7> kSequences = {
    U"abcdefghijklmnopqrstuvwxyz",
    U"01234567890",
    U"qwertyuiop",
    U"asdfghjkl",
    U"zxcvbnm",
    U"qwertzuiop",
    U"azertyuiop",
};

constexpr bool is_walk_separator(char32_t c) { return c == U' ' || c == U'-' || c == U'_'; }

// Diagonal and column walks over a US keyboard.
constexpr std::array<std::u32string_view, 9> kWalkRows = {
    U"1q2w3e4r5t6y7u8i9o0p",
    U"qawsedrftgyhujikolp",
    U"azsxdcfvgbhnjmk",
    U"1qa2ws3ed4rf5tg6yh7uj8ik9ol0p;",
    U"qazwsxedcrfvtgbyhnujmik,ol.p;/",
    U"1qaz2wsx3edc4rfv5tgb6yhn7ujm8ik,9ol.0p;/",
    U"zaqxswcdevfrbgtnhymju,ki.lo/;p",
    U"zaq1xsw2cde3vfr4bgt5nhy6mju7,ki8.lo9/;p0",
    U"zaq12wsxcde34rfvbgt56yhnmju78ik,.lo90p;/-[']",
};

constexpr std::size_t kMinLength = 12;
constexpr std::size_t kMaxReusedWords = 2;
constexpr std::size_t kMinBip39Words = 4;
constexpr double kBitsPerBip39Word = 11.0;
constexpr double kAcceptableBits = 50.0;

void wipe_chars(std::vector<char32_t>& chars) noexcept {
  qm_base::wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(chars.data()),
                                        chars.capacity() * sizeof(char32_t)));
  chars.clear();
}

// Wipes every buffer the rating made, whichever way it returns.
struct RatingScratch {
  std::string normalised;
  std::string lower;
  std::vector<std::string> phrase_words;
  std::vector<char32_t> normalised_chars;
  std::vector<char32_t> lower_chars;
  std::vector<char32_t> mapped;
  std::vector<char32_t> shifted;

  RatingScratch() = default;
  RatingScratch(const RatingScratch&) = delete;
  RatingScratch& operator=(const RatingScratch&) = delete;
  ~RatingScratch() {
    qm_base::wipe(normalised);
    qm_base::wipe(lower);
    wipe_words(phrase_words);
    wipe_chars(normalised_chars);
    wipe_chars(lower_chars);
    wipe_chars(mapped);
    wipe_chars(shifted);
  }
};

// Copies `src` into `dst` and wipes `src`: moving a short string would leave
// its characters behind in the moved-from object.
void set_wiped(std::string& dst, std::string src) {
  dst.assign(src);
  qm_base::wipe(src);
}

PassphraseStrength refused(std::string_view reason, double bits = 0.0) {
  return PassphraseStrength{bits, false, std::string(reason)};
}

// The longest stretch of `text` from `at` that equals `row` read from `place`
// forwards (step +1) or backwards (step -1).
std::size_t run_length(const std::vector<char32_t>& text, std::size_t at, std::u32string_view row,
                       std::size_t place, int step) {
  std::size_t length = 0;
  std::size_t r = place;
  while (at + length < text.size() && r < row.size() && row[r] == text[at + length]) {
    ++length;
    if (step < 0 && r == 0) break;
    r = step > 0 ? r + 1 : r - 1;
  }
  return length;
}

// The kept-text indices of the characters that match `row` from `place`, read
// forwards or backwards, starting at kept index `at`; a "." that does not
// match is stepped over.
std::vector<std::size_t> walk_match(const std::vector<char32_t>& kept, std::size_t at,
                                    std::u32string_view row, std::size_t place, int step) {
  std::vector<std::size_t> matched;
  if (kept[at] != row[place]) return matched;
  matched.push_back(at);
  std::size_t r = place;
  std::size_t t = at + 1;
  while (t < kept.size()) {
    if (step < 0 && r == 0) break;
    const std::size_t next = step > 0 ? r + 1 : r - 1;
    if (next >= row.size()) break;
    if (kept[t] == row[next]) {
      matched.push_back(t);
      r = next;
      ++t;
    } else if (kept[t] == U'.') {
      ++t;
    } else {
      break;
    }
  }
  return matched;
}

// Whether the walk from position a to position e of `text` may be marked: it
// must not end on a separator, and either holds no separator or is a whole
// separator-bounded segment of the text.
bool is_whole_walk(const std::vector<char32_t>& text, std::size_t a, std::size_t e) {
  if (is_word_separator(text[e])) return false;
  bool separator_inside = false;
  for (std::size_t i = a; i < e; ++i)
    separator_inside = separator_inside || is_word_separator(text[i]);
  if (!separator_inside) return true;
  const bool starts_segment =
      !is_word_separator(text[a]) && (a == 0 || is_word_separator(text[a - 1]));
  const bool ends_segment = e + 1 == text.size() || is_word_separator(text[e + 1]);
  return starts_segment && ends_segment;
}

void mark_denied_words(const std::vector<char32_t>& mapped, std::vector<bool>& covered,
                       std::vector<bool>& start) {
  const std::size_t n = mapped.size();
  for (const std::u32string_view word : kDeniedWords) {
    if (word.size() < 4 || word.size() > n) continue;
    for (std::size_t p = 0; p + word.size() <= n; ++p) {
      if (!std::equal(word.begin(), word.end(), mapped.begin() + static_cast<std::ptrdiff_t>(p)))
        continue;
      start[p] = true;
      for (std::size_t i = p; i < p + word.size(); ++i) covered[i] = true;
    }
  }
}

void mark_runs(const std::vector<char32_t>& shifted, std::vector<bool>& covered,
               std::vector<bool>& start) {
  const std::vector<std::vector<char32_t>> sequences = sequence_char_lists();
  std::size_t i = 0;
  while (i < shifted.size()) {
    std::size_t best = 0;
    for (const std::vector<char32_t>& sequence : sequences) {
      const std::u32string_view row(sequence.data(), sequence.size());
      for (std::size_t place = 0; place < row.size(); ++place) {
        if (row[place] != shifted[i]) continue;
        best = std::max(
            {best, run_length(shifted, i, row, place, 1), run_length(shifted, i, row, place, -1)});
      }
    }
    if (best >= 3) {
      start[i] = true;
      for (std::size_t k = i; k < i + best; ++k) covered[k] = true;
      i += best;
    } else {
      ++i;
    }
  }
}

void mark_walks(const std::vector<char32_t>& shifted, std::vector<bool>& covered,
                std::vector<bool>& start) {
  const std::vector<std::size_t> position = non_separator_positions(shifted, 0, shifted.size());
  std::vector<char32_t> kept = chars_at_positions(shifted, position);
  std::size_t k = 0;
  while (k < kept.size()) {
    std::vector<std::size_t> best;
    for (const std::u32string_view row : kWalkRows) {
      for (std::size_t place = 0; place < row.size(); ++place) {
        if (row[place] != kept[k]) continue;
        for (const int step : {1, -1}) {
          auto matched = walk_match(kept, k, row, place, step);
          if (matched.size() > best.size()) best = std::move(matched);
        }
      }
    }
    bool used = false;
    if (best.size() >= 4) {
      for (std::size_t length = best.size(); length >= 4; --length) {
        const std::size_t a = position[k];
        const std::size_t e = position[best[length - 1]];
        if (!is_whole_walk(shifted, a, e)) continue;
        for (std::size_t p = a; p <= e; ++p) {
          covered[p] = true;
          start[p] = false;
        }
        start[a] = true;
        k = best[length - 1] + 1;
        used = true;
        break;
      }
    }
    if (!used) ++k;
  }
  wipe_chars(kept);
}

}  // namespace

namespace detail {

std::size_t effective_length(std::string_view lower) {
  RatingScratch s;
  s.lower_chars = qm_base::code_points(lower);
  const std::size_t n = s.lower_chars.size();
  std::vector<bool> covered(n, false);
  std::vector<bool> start(n, false);
  s.mapped = leet_normalised(s.lower_chars);
  mark_denied_words(s.mapped, covered, start);
  unshifted_digits(s.lower_chars, s.shifted);
  mark_runs(s.shifted, covered, start);
  mark_walks(s.shifted, covered, start);

  // Each marked pattern counts once (its start); each character at most twice.
  const std::vector<bool> inside_pattern = first_flag_only(covered, start, 0, n);
  std::map<char32_t, int> seen;
  std::size_t effective = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (inside_pattern[i]) continue;
    if (++seen[s.lower_chars[i]] < 3) ++effective;
  }
  return effective;
}

}  // namespace detail

std::vector<std::vector<char32_t>> sequence_char_lists() {
  std::vector<std::vector<char32_t>> lists;
  lists.reserve(kSequences.size());
  for (const std::u32string_view sequence : kSequences)
    lists.emplace_back(sequence.begin(), sequence.end());
  return lists;
}

std::vector<char32_t> chars_without_separators(std::string_view text) {
  std::vector<char32_t> chars = qm_base::code_points(text);
  std::size_t kept = 0;
  for (const char32_t c : chars) {
    if (!is_walk_separator(c)) chars[kept++] = c;
  }
  chars.resize(kept);
  return chars;
}

std::vector<std::size_t> non_separator_positions(std::span<const char32_t> chars, std::size_t begin,
                                                 std::size_t end) {
  std::vector<std::size_t> positions;
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_walk_separator(chars[i])) positions.push_back(i);
  }
  return positions;
}

std::vector<char32_t> chars_at_positions(std::span<const char32_t> chars,
                                         std::span<const std::size_t> positions) {
  std::vector<char32_t> out;
  out.reserve(positions.size());
  for (const std::size_t position : positions) out.push_back(chars[position]);
  return out;
}

std::vector<bool> first_flag_only(const std::vector<bool>& first, const std::vector<bool>& second,
                                  std::size_t begin, std::size_t end) {
  std::vector<bool> out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) out.push_back(first[i] && !second[i]);
  return out;
}

std::vector<std::string_view> passphrase_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t piece_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = qm_base::decode_utf8(text, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_word_separator(decoded->code_point)) {
      if (pos > piece_start) words.push_back(text.substr(piece_start, pos - piece_start));
      piece_start = pos + length;
    }
    pos += length;
  }
  if (text.size() > piece_start) words.push_back(text.substr(piece_start));
  return words;
}

std::vector<char32_t> leet_normalised(std::span<const char32_t> chars) {
  std::vector<char32_t> out;
  out.reserve(chars.size());
  for (const char32_t c : chars) {
    switch (c) {
      case U'!':
      case U'1':
        out.push_back(U'i');
        break;
      case U'$':
      case U'5':
        out.push_back(U's');
        break;
      case U'0':
        out.push_back(U'o');
        break;
      case U'3':
        out.push_back(U'e');
        break;
      case U'4':
      case U'@':
        out.push_back(U'a');
        break;
      case U'7':
        out.push_back(U't');
        break;
      case U'8':
        out.push_back(U'b');
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void unshifted_digits(std::span<const char32_t> chars, std::vector<char32_t>& out) {
  constexpr std::u32string_view kShifted = U")!@#$%^&*(";  // the digit is the index
  out.reserve(out.size() + chars.size());
  for (const char32_t c : chars) {
    const auto digit = kShifted.find(c);
    out.push_back(digit == std::u32string_view::npos ? c : static_cast<char32_t>(U'0' + digit));
  }
}

std::vector<char32_t> passphrase_chars(std::span<const std::uint8_t> bytes) {
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes)
    out.push_back(static_cast<char32_t>(kPassphraseAlphabet[b & 0x1F]));
  return out;
}

std::vector<std::string> passphrase_groups(std::span<const char32_t> chars,
                                           std::size_t group_size) {
  std::vector<std::string> groups;
  if (chars.empty() || group_size == 0) return groups;
  groups.reserve((chars.size() + group_size - 1) / group_size);
  for (std::size_t at = 0; at < chars.size(); at += group_size) {
    const std::size_t length = std::min(group_size, chars.size() - at);
    std::string group;
    group.reserve(length);
    for (std::size_t i = at; i < at + length; ++i) qm_base::append_utf8(group, chars[i]);
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<std::string> normalize_recovery_words(std::span<const std::string> texts) {
  std::vector<std::string_view> pieces;
  for (const std::string& text : texts) {
    for (const std::string_view piece : qm_base::split_white_space(text)) pieces.push_back(piece);
  }
  std::vector<std::string> words;
  words.reserve(pieces.size());  // no reallocation leaves a copy behind
  for (const std::string_view piece : pieces) {
    std::string word;
    set_wiped(word, qm_base::to_lower(piece));
    if (word.empty()) continue;
    words.emplace_back(word);
    qm_base::wipe(word);
  }
  return words;
}

void wipe_words(std::vector<std::string>& words) noexcept {
  for (std::string& word : words) qm_base::wipe(word);
  words.clear();
}

PassphraseStrength passphrase_strength(std::string_view passphrase,
                                       std::span<const std::string> words) {
  RatingScratch s;
  set_wiped(s.normalised, qm_base::nfkc(passphrase));
  s.normalised_chars = qm_base::code_points(s.normalised);
  if (s.normalised_chars.size() < kMinLength) return refused(kReasonTooShort);

  set_wiped(s.lower, qm_base::to_lower(s.normalised));
  // Views into the lower text: sorting them copies no characters.
  std::vector<std::string_view> tokens = passphrase_words(s.lower);
  s.phrase_words = normalize_recovery_words(words);
  const auto is_phrase_word = [&](std::string_view token) {
    return std::find(s.phrase_words.begin(), s.phrase_words.end(), token) != s.phrase_words.end();
  };

  if (!s.phrase_words.empty() && !tokens.empty()) {
    const auto reused = std::count_if(tokens.begin(), tokens.end(), is_phrase_word);
    if (static_cast<std::size_t>(reused) > kMaxReusedWords) return refused(kReasonReusesPhrase);
  }

  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  const auto list_words = std::count_if(tokens.begin(), tokens.end(), [&](std::string_view t) {
    return qm_crypto::is_bip39_english_word(t) && !is_phrase_word(t);
  });
  const double word_bits = static_cast<std::size_t>(list_words) >= kMinBip39Words
                               ? kBitsPerBip39Word * static_cast<double>(list_words)
                               : 0.0;

  bool lower_letter = false, upper_letter = false, digit = false, other = false;
  for (const char32_t c : s.normalised_chars) {
    if (c >= U'a' && c <= U'z') {
      lower_letter = true;
    } else if (c >= U'A' && c <= U'Z') {
      upper_letter = true;
    } else if (c >= U'0' && c <= U'9') {
      digit = true;
    } else {
      other = true;
    }
  }
  const int pool =
      (lower_letter ? 26 : 0) + (upper_letter ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);

  const std::size_t effective = detail::effective_length(s.lower);

  const double char_bits =
      pool == 0 ? 0.0 : 0.5 * std::log2(static_cast<double>(pool)) * static_cast<double>(effective);
  const double bits = std::max(word_bits, char_bits);
  if (bits < kAcceptableBits) return refused(kReasonTooWeak, bits);
  return PassphraseStrength{bits, true, {}};
}

}  // namespace qm_vault::recovery_kit
