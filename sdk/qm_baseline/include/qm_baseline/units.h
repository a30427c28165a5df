// Canonical units and unit conversion: one unit per signal kind, and the
// conversion of a reading's value from the unit it arrived in.
//
// Unit texts are folded here by trimming Unicode white space and lower-casing
// ASCII letters only (the degree sign stays): stored baselines were computed
// with this fold, so it is deliberately not the lab unit fold of qm_domain.
// For the same reason the conversions keep their historical forms: degrees
// Fahrenheit are scaled by 5/9 without the offset, "cal" is read as kcal, and
// a percentage of at most 1 is read as a fraction.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

namespace qm_baseline::units {

// The canonical unit of a kind (aliases share their kind's unit), or an empty
// text; a static text.
std::string_view canonical_unit(std::string_view kind);

// `value` given in `unit` (absent: none came with it), in the kind's canonical
// unit; none when the value is not finite or the kind's conversion does not
// accept the unit.
std::optional<double> normalize(std::string_view kind, double value,
                                std::optional<std::string_view> unit);

}  // namespace qm_baseline::units
