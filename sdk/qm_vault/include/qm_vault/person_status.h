// The person's own status of a record they corrected, worded as one sentence
// for the personal summary ("You marked it no longer taking on March 5, 2024;
// first recorded by Clinic").
//
// Reading is the printable documents' reader (a "PERSON" record whose
// "extensions"."person_correction" holds a "status" text); this module adds
// the summary's wording, which writes a hyphenated status with spaces.
// Pure functions; none fails.
#pragma once

#include <optional>
#include <string>

#include "qm_vault/personal_summary.h"
#include "qm_vault/printable_filters.h"

namespace qm_vault::person_status {

using PersonStatusCorrection = PersonCorrection;

// The correction a record carries, or none (see person_correction_of).
inline std::optional<PersonStatusCorrection> read_person_correction(const DecryptedNode& node) {
  return person_correction_of(node);
}

// "You said you're not sure[, on <Month d, yyyy>]" for the status "unknown",
// else "You marked it <status with '-' as ' '>[ on <Month d, yyyy>]"; then
// "; first recorded by <source>" when the first source is known. An `at`
// that is not a calendar date leaves the date out.
std::string describe_person_correction(const PersonStatusCorrection& correction);
// The same for the correction carried by a summary entry.
std::string describe_person_correction(const personal_summary_html::EntryCorrection& correction);

}  // namespace qm_vault::person_status
