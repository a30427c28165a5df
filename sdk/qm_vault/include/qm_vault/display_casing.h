// Display casing of clinical names and the initials of a person's name.
//
// Names written entirely in capitals ("ASTHMA") are shown in a calmer form
// ("Asthma") while the clinical abbreviations a reader expects stay in
// capitals ("MRI", "COVID-19"). Pure functions; none fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm_base/regex.h"

namespace qm_vault::display_casing {

// The word shape pattern: lead, core and trail of a word.
inline constexpr std::string_view kWordShapePattern = "^([^0-9A-Za-z]*)(.*?)([^0-9A-Za-z]*)$";
// The compiled word shape pattern, built once per process.
const qm_base::Regex& word_shape_pattern();

// The display form of one word (no white space in it): a clinical
// abbreviation in its table form, an all-capitals core as "Capitalised",
// anything else unchanged.
std::string case_display_word(const qm_base::Regex& pattern, std::string_view word);

// The words of `phrase` (split at Unicode white space, empty pieces dropped)
// each in display case, joined by one space.
std::string display_case_phrase(std::string_view phrase);

// The first character of each piece between white space and commas that
// begins with a letter, ASCII letters upper-cased.
std::vector<std::string> name_initials(std::string_view name);

}  // namespace qm_vault::display_casing
