// The cards of the personal summary's "Your test results" page: one card per
// test or vital sign (entries grouped by their trimmed lower-case name), each
// with every result as a pick block (the newest visible), and a trend line
// with the listed range as a band when at least two dated numeric results
// exist. A value is marked only against the range its own source listed.
// Pure functions; none fails.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "qm_vault/personal_summary.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault::personal_summary_html {

// The lab printed a flag, or the value lies outside the range its source
// listed.
bool is_out_of_range(const SummaryEntry& entry);

struct LabCards {
  std::vector<std::string> cards;    // in ascending order of the group key
  bool newest_out_of_range = false;  // some card's newest result is out of range
};

// The cards of lab results (or of vital signs); entries without a display
// value are left out.
LabCards render_lab_cards(std::span<const SummaryEntry> entries,
                          const qm_policy::Redactor& redactor);

}  // namespace qm_vault::personal_summary_html
