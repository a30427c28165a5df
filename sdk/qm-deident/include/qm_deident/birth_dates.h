// Birth dates and high ages: the test whether a date in a text is a date of
// birth (by cue words, the HL7 PID segment or an XML birthTime tag), the
// sentence window that test uses, finders of birth years and eight-digit
// birth dates next to a cue, and finders of ages from 90 up.
//
// A line starts after a line feed or a carriage return (HL7 separates its
// segments with carriage returns). Scanning callers build one BirthContext
// per text: it finds line and sentence bounds once, so testing every date of
// a long single-line text stays linear. Every function is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "qm_deident/records.h"

namespace qm_deident {

// Line and sentence bounds of one text, for repeated birth-context tests.
// Holds a view of the text: the text must outlive it.
class BirthContext {
 public:
  explicit BirthContext(std::string_view text);

  // Whether the date at [start, end) is a date of birth.
  bool in_birth_context(std::size_t start, std::size_t end) const;
  // The sentence that holds pos, without its boundary characters.
  std::string_view sentence_around(std::size_t pos) const;

 private:
  std::size_t line_start(std::size_t pos) const;
  bool cancelled_in_sentence(std::size_t pos) const;

  std::string_view text_;
  std::vector<std::size_t> line_breaks_;      // offsets of '\n' and '\r'
  std::vector<std::size_t> sentence_bounds_;  // offsets of boundary characters
  std::vector<std::size_t> bars_;             // offsets of '|'
  std::vector<std::size_t> tag_opens_;        // offsets of '<'
  std::vector<std::size_t> tag_closes_;       // offsets of '>'
  std::vector<std::size_t> cancel_words_;     // starts of words that cancel "born"
};

// One-off forms of the BirthContext tests (each builds the bounds of the
// whole text).
bool in_birth_context(std::string_view text, std::size_t start, std::size_t end);
std::string_view sentence_around(std::string_view text, std::size_t pos);

struct FoundNumber {
  std::size_t start = 0;
  std::size_t end = 0;
  std::int64_t value = 0;  // a year, a civil day or an age, as the finder says
  friend bool operator==(const FoundNumber&, const FoundNumber&) = default;
};

// Four-digit years in birth context (DOB: 1948, born 1931).
std::vector<FoundNumber> find_birth_years(std::string_view text);
std::vector<FoundNumber> find_birth_years(std::string_view text, const BirthContext& context);
// Eight-digit MMDDYYYY numbers in birth context that are not also a valid
// YYYYMMDD; the value is the civil day.
std::vector<FoundNumber> find_birth_mmddyyyy(std::string_view text);
std::vector<FoundNumber> find_birth_mmddyyyy(std::string_view text, const BirthContext& context);

// Pushes `age` spans for ages 90..130 in digits with an age cue or word and
// in words, then sorts the list by (start, end) and drops a span equal in
// start, end and category to the one before it.
void find_old_ages(std::string_view text, std::vector<DeidentSpan>& spans);
// Ages written in words or shorthand (ninety-two years old, 92f,
// centenarian), any value.
std::vector<FoundNumber> find_worded_ages(std::string_view text);
// A number in English words (0..99) at pos: its end and value.
std::optional<std::pair<std::size_t, std::int64_t>> number_words_at(std::string_view lower_text,
                                                                    std::size_t pos);
// Whether an age cue (years old, y/o, yo, ...) follows pos.
bool age_cue_after(std::string_view lower_text, std::size_t pos);
// Whether "age" or "aged" is the word before pos.
bool age_word_before(std::string_view lower_text, std::size_t pos);

}  // namespace qm_deident
