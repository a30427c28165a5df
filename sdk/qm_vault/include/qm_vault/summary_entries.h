// Operations over the personal summary's entries: their order by date, the
// dates and sources they hold, and the names the summary uses for the entry
// operations that live with the entry readers and the page writers.
// Pure functions; none fails.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/display_casing.h"
#include "qm_vault/lab_cards.h"
#include "qm_vault/personal_summary.h"
#include "qm_vault/selection_steps.h"
#include "qm_vault/summary_lines.h"

namespace qm_vault::personal_summary_html {

// Undated entries first, then by date text (byte order); a stable sort with
// it keeps equal entries in their order.
bool date_before(const SummaryEntry& a, const SummaryEntry& b);

// The dates of the entries, leaving out "social" and "family_hx" entries,
// ascending and each once.
std::vector<std::string> entry_dates(std::span<const SummaryEntry* const> entries);
// The entries' source systems in first-seen order, each once.
std::vector<std::string> source_systems(std::span<const SummaryEntry* const> entries);
// The one source system of the entries, or "" when there are none or several.
std::string single_source(std::span<const SummaryEntry* const> entries);

inline std::string number_text(double x) { return format_number(x); }
inline std::string display_case(std::string_view text) {
  return display_casing::display_case_phrase(text);
}
inline std::optional<std::pair<char, int>> parse_icd10_category(std::string_view code) {
  return icd10_category(code);
}
inline std::string condition_code_key(std::string_view code) { return code_key(code); }
inline bool is_current_medication(const SummaryEntry& entry) {
  return selection::is_current_medication_entry(entry);
}
inline std::vector<SourcedText> group_by_instruction(
    const std::vector<const SummaryEntry*>& entries) {
  return distinct_instructions(entries);
}
inline std::vector<SourcedText> group_by_fhir_status(
    const std::vector<const SummaryEntry*>& entries) {
  return distinct_statuses(entries);
}

}  // namespace qm_vault::personal_summary_html
