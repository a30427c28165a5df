// Texts of the account holder's Person record and the display helpers the
// emergency documents share: the name, birth date and sex of the patient
// view, the age and sex line and its de-identified form, the pseudonym and
// initials that stand for the name, prose tidying and HTML escaping.
//
// All pure; none fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_base/time.h"

namespace qm_vault::emergency::detail {

// The first non-blank of display_name, legal_name, name[0].text, or
// name[0].given and name[0].family joined by spaces and trimmed; none when
// all are empty.
std::optional<std::string> person_display_name(const qm_base::Json& payload);
// date_of_birth when a text, else birth_date when a text, else "".
std::string person_date_of_birth(const qm_base::Json& payload);
// sex_at_birth when a text, else gender when a text, else "".
std::string person_sex(const qm_base::Json& payload);

// "<age> <M|F>", either part alone, or "" (age in completed years on
// `today`, never below 0, when the first ten characters of `date_of_birth`
// are a date).
std::string age_sex_line(std::string_view date_of_birth, std::string_view sex,
                         const qm_base::CivilDate& today);
// "age withheld" without a number in `line`; else the number (or "90+" above
// 89) followed directly by the letter M or F when one follows it.
std::string deidentify_age_sex(std::string_view line);

// "PT-" and the first three bytes, as six upper-case hex digits, of the
// HMAC-SHA256 under `key` of the name's words joined by single spaces and
// lower-cased; "PT-000000" when the name has no words. Keyed so that a list
// of names cannot be turned back into the person behind a pseudonym.
std::string patient_pseudonym(std::string_view name, std::span<const std::uint8_t> key);
// "A.B." from the first letters of the parts between white space and commas;
// "[PATIENT]" when no part starts with a letter.
std::string name_initials(std::string_view name);

// The text tidied for display (em dashes, space before punctuation, runs of
// white space, outer white space).
std::string tidy_prose(std::string_view text);
// & < > " ' written as entities.
std::string escape_html(std::string_view text);
// True when the text is empty or only White_Space.
bool is_blank(std::string_view text);

}  // namespace qm_vault::emergency::detail
