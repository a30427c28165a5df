// The identifier detector: finds in one UTF-8 text every stretch that
// identifies a person (names, record, account and plan numbers, contact
// details, addresses, postal codes, ages over 89 and dates) as categorised
// spans, by hand-written scans over fixed vocabularies and cue words.
//
// Every function is pure and may run on many texts at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_deident/date_finders.h"
#include "qm_deident/records.h"

namespace qm_deident {

// Every identifying span of `text`, ordered by (start, end). Known
// identifiers (the person's own names and numbers) are found wherever they
// occur as whole words, whatever their letter case, apostrophe form or
// Unicode normal form; a known name is also found word by word ("Smith,
// John" finds "John Smith" and "DOE^JOHN"). `include_dates` adds the spans of
// every date finder; dates with a month word and dotted dates are reported
// always.
std::vector<DeidentSpan> detect_identifiers(std::string_view text,
                                            const std::vector<std::string>& known_identifiers,
                                            bool include_dates);

// Appends the values that follow cue phrases (MRN: 123, account # A-77) as
// spans of the phrase's category.
void find_cued_values(std::string_view text, std::vector<DeidentSpan>& spans);

// The date spans of the numeric, textual and two-digit-year finders that
// overlap none of `excluded`.
std::vector<DeidentSpan> find_dates_outside(std::string_view text,
                                            const std::vector<DeidentSpan>& excluded);

// A name span cut before the first date range that starts strictly inside
// it, with trailing blanks and commas removed (none when nothing remains).
// Other spans come back unchanged.
std::optional<DeidentSpan> cut_name_before_dates(std::string_view text, const DeidentSpan& span,
                                                 const std::vector<ByteRange>& date_ranges);

// Byte ranges of the redaction tags already in the text ([REDACTED-NAME],
// [REDACTED-MRN-0a1b2c3d]), in text order.
std::vector<ByteRange> redaction_tag_regions(std::string_view text);

// Length of the apostrophe form at pos: ', U+2019, or a character reference
// (&apos; &#39; &#8217; &#x27; &#X2019;) to one of them.
std::optional<std::size_t> apostrophe_at(std::string_view text, std::size_t pos);
// An apostrophe form at pos followed by s or S and then a non-letter.
bool possessive_s_at(std::string_view text, std::size_t pos);
// An apostrophe form at pos between two letters.
bool inner_apostrophe_at(std::string_view text, std::size_t pos);

struct CapturedName {
  std::size_t end = 0;
  std::size_t words = 0;
};
// Capitalised name words from `start` (at most `max_words`), stopping before
// a month followed by a number or a field label such as "DOB:".
std::optional<CapturedName> capture_name_words(std::string_view text, std::size_t start,
                                               std::size_t max_words, bool first_word_exempt,
                                               bool hyphen_before_digit);

}  // namespace qm_deident
