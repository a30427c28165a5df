// Lab analytes, terms and units: the text functions that make lab names, free
// text phrases and unit spellings comparable.
//
// A lab name ("Glucose, Fasting (Serum)") reduces to an analyte key of the
// vocabulary's `lab_analyte_terms` ("glucose") with its specimen; free text
// terms normalise to lower-case words (`normalize_term`, `identity_term`);
// unit spellings fold to one form (`normalize_unit`) and lab values convert
// between units by a fixed table (`convert_value`).
//
// Thread safety: every function is pure; the shared vocabulary is read-only.
// No function fails: what no rule recognises gives no analyte, no conversion,
// false or an unchanged text.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_domain/vocabulary.h"

namespace qm_domain {

// The specimen a lab name names. Callers build a urine-specific key as
// "urine_" + key when the specimen is Urine.
enum class Specimen : std::uint8_t { Unspecified, Serum, Plasma, Blood, Urine };

// The analyte key of a lab name.
struct LabNameKey {
  std::string key;     // the analyte key (possibly empty when not known)
  bool known = false;  // true when found in `lab_analyte_terms`
  Specimen specimen = Specimen::Unspecified;
};

// The built-in lab tables that a vocabulary built with its lab qualifiers
// carries (`Vocabulary::from_json`): the words that name a urine specimen in a
// lab name, and the specimen, method, unit and filler phrases a lab name may
// carry around its analyte, each split into its words, longest first (equal
// lengths in byte order).
std::vector<std::string> built_in_urine_words();
std::vector<std::vector<std::string>> built_in_lab_qualifier_phrases();

// Lower-cases the text (full Unicode), turns every character that is not a
// Unicode letter or number into "_", and joins the non-empty pieces with "_".
// "HbA1c, Whole-Blood " gives "hba1c_whole_blood".
std::string analyte_slug(std::string_view text);

// Finds the analyte of a lab name in the vocabulary's `lab_analyte_terms`.
// Returns the analyte key and a reference to its entry (borrowed from
// `vocabulary`), or nullopt when no step of the search finds it.
std::optional<std::pair<std::string, const FixedPlacement*>> find_lab_analyte(
    const Vocabulary& vocabulary, std::string_view lab_name);

// The analyte key and specimen of a lab name (on the shared vocabulary, or on
// the given one).
LabNameKey lab_name_key(std::string_view lab_name);
LabNameKey lab_name_key_with(const Vocabulary& vocabulary, std::string_view lab_name);

// True when a vault node's JSON payload is a "Signal" that carries a lab
// result (category "lab", kind "lab_result"/"lab", or a kind the vocabulary
// does not know with a LOINC coding).
bool is_lab_signal(const nlohmann::json& payload);
bool is_lab_signal_with(const Vocabulary& vocabulary, const nlohmann::json& payload);

// Free text to lower-case words: lower-cases (full Unicode), turns every
// character that is not a Unicode letter into a blank and joins the words with
// single blanks. "Lower-back pain (L4/L5)" gives "lower back pain l l".
std::string normalize_term(std::string_view text);

// As `normalize_term`, but Unicode numbers stay too: "lower back pain l4 l5".
std::string identity_term(std::string_view text);

// Folds a unit spelling: trims, lower-cases, removes white space and the
// degree signs, writes the micro sign as "u", drops a leading "deg" and maps
// the known forms ("mg / dL" to "mg/dl", "°C" to "c", "µmol/L" to "umol/l").
// Any other spelling is returned in its cleaned form.
std::string normalize_unit(std::string_view unit);

// Converts a lab value of the analyte (exact key) between two units by the
// built-in table. Returns the value unchanged when the units normalise to the
// same form, the converted value when a table row covers the pair, and nullopt
// otherwise.
std::optional<double> convert_value(std::string_view analyte_key, std::string_view unit_from,
                                    std::string_view unit_to, double value);

// True when some crosswalk of the shared vocabulary knows the coding (maps the
// code or lists it as known but unplaced).
bool code_is_known(std::string_view system, std::string_view code);

}  // namespace qm_domain
