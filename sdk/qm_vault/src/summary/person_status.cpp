// The summary's wording of the person's own status: see person_status.h.
#include "qm_vault/person_status.h"

#include <algorithm>

namespace qm_vault::person_status {

std::string describe_person_correction(const PersonStatusCorrection& correction) {
  PersonStatusCorrection worded = correction;
  if (worded.status != "unknown")
    std::replace(worded.status.begin(), worded.status.end(), '-', ' ');
  return person_correction_text(worded);
}

std::string describe_person_correction(const personal_summary_html::EntryCorrection& correction) {
  return describe_person_correction(
      PersonStatusCorrection{correction.status, correction.at, correction.original_source_system});
}

}  // namespace qm_vault::person_status
