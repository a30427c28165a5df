// The JSON texts of `EntryKind`, in the order of its members. Private to
// qm_domain; stored records depend on these texts, so they never change.
#pragma once

#include <array>
#include <string_view>

namespace qm_domain {

inline constexpr std::array<std::string_view, 14> kEntryKindTexts{
    "condition",   "allergy",   "procedure", "medication", "immunization",     "lab",
    "measurement", "encounter", "event",     "context",    "summary_document", "document",
    "header",      "unknown",
};

}  // namespace qm_domain
