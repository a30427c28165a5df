// The outer face of the de-identification engine: the gate, the three
// verifications (which rewrite nothing), the profile dispatch and the
// relative-strict entry points, and the statistics a Primora run gathers
// before it de-identifies (the birth year a text states, a document's date
// days, the median date of a run).
//
// Every tagging entry point takes its key from the caller and refuses to run
// without one: tier-2 keys its tags from the run's secret seed, identifier
// redaction takes the install's value-tag key (32 random bytes the
// application makes once per install and keeps with the install's secrets),
// and relative-strict takes the run's token key. All functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/result.h"
#include "qm_deident/records.h"
#include "qm_deident/transforms.h"

namespace qm_deident {

// Everything identifying, dates included.
DeidentResult deident_gate(std::string_view text, const std::vector<std::string>& known);

// What a tier-2 output must not hold: identifiers, and dates that the tier-2
// shifter cannot have written (a date it cannot read, such as one with a
// two-digit year, is one it left as it was). Shifted dates are not findings.
DeidentResult verify_transformed(std::string_view text, const std::vector<std::string>& known);

// What an identifier-redaction output must not hold: identifiers and birth
// dates (ordinary dates are kept by that mode).
DeidentResult verify_redacted(std::string_view text, const std::vector<std::string>& known);

// What a relative-strict output must not hold: identifiers and dates, found
// on the spaced text and reported at offsets of the text given.
DeidentResult verify_relative_strict(std::string_view text, const std::vector<std::string>& known);

// relative_strict false: transform_tier2. True: relative-strict with only a
// token key, value_tag_key of the seed (the text's own earliest date is the
// anchor). Fails with MissingTagKey for an empty seed.
qm_base::Result<DeidentTransform, OptionsError> transform_tier2_profiled(
    std::string_view text, std::span<const std::uint8_t> seed,
    const std::vector<std::string>& known, bool relative_strict);

// Relative-strict with every option. Fails with MissingTokenKey when the
// options carry no (or an empty) token key.
qm_base::Result<DeidentTransform, OptionsError> transform_relative_strict_with(
    std::string_view text, const std::vector<std::string>& known,
    const RelativeStrictOptions& options);

// Relative-strict with an anchor (or none: the earliest date) and a key.
// Fails with MissingTokenKey for an empty key.
qm_base::Result<DeidentTransform, OptionsError> transform_relative_strict_anchored(
    std::string_view text, const std::vector<std::string>& known,
    std::optional<std::int64_t> anchor, std::span<const std::uint8_t> key);

// The person's birth year as the text states it: the year of the first date
// in birth context that reads as a date, else the first stand-alone birth
// year, else none.
std::optional<std::int64_t> birth_year_in(std::string_view text);

// The civil days of the text's day-precision dates, in plan order, leaving
// out two-digit-year dates and birth dates.
std::vector<std::int64_t> document_date_days(std::string_view text);
// Another name of document_date_days, used by the Primora run.
inline std::vector<std::int64_t> civil_days_in(std::string_view text) {
  return document_date_days(text);
}

// The upper median of the date days of all texts; none without dates.
std::optional<std::int64_t> run_median_day(const std::vector<std::string>& texts);

}  // namespace qm_deident
