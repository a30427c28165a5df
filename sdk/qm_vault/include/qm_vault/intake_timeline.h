// The longitudinal timeline page of the intake document: symptom episodes,
// diagnostic studies and medication starts on one time axis, with a column of
// the twelve newest events of each kind.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "qm_vault/printable_rows.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault {

using TimelineItem = EvidenceEntry;

// The page body (heading, legend, chart and the three columns).
std::string intake_timeline_html(std::span<const TimelineItem> episodes,
                                 std::span<const TimelineItem> studies,
                                 std::span<const TimelineItem> medication_starts,
                                 const qm_policy::Redactor& redactor);

}  // namespace qm_vault
