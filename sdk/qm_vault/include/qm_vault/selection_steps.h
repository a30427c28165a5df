// Small one-pass selections over lists, JSON objects and summary entries:
// each keeps the elements that meet its condition, in input order, and never
// sorts, merges or fails. The callers decide what is done with the result.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_vault/insights.h"
#include "qm_vault/personal_summary.h"

namespace qm_vault::selection {

using personal_summary_html::SummaryEntry;
using DayTriple = std::array<double, 3>;

// "key: value text" for every member of an encounter note's "objective"
// object but "vitals", in key order; nothing for a value that is no object.
std::vector<std::string> objective_lines(const qm_base::Json& objective);

// The members of a document's "extensions" object other than the seven
// bookkeeping keys (kind, run_id, filename, import_id, created_at_ms,
// source_doc_id, observed_at_ms), in key order.
std::vector<std::pair<std::string, qm_base::Json>> descriptive_extension_members(
    const qm_base::Json& extensions);

// The insights whose producer is exactly "on-device-deterministic".
std::map<std::string, InsightNode> deterministic_insight_entries(
    const std::map<std::string, InsightNode>& insights);

// The third number of the triples whose first is above (below) the threshold.
std::vector<double> above_mean_values(std::span<const DayTriple> days, double threshold);
std::vector<double> below_mean_values(std::span<const DayTriple> days, double threshold);
// The second number of the triples whose first is above m + t.
std::vector<double> above_margin_values(std::span<const DayTriple> days, double m, double t);
// The mean of each group; 0 for an empty group.
std::vector<double> group_means(std::span<const std::vector<double>> groups);

// Active, and no closing FHIR status ("stopped", "on-hold", "not taken", ...,
// compared in lower case).
bool is_current_medication_entry(const SummaryEntry& entry);
std::vector<const SummaryEntry*> current_medication_entries(
    std::span<const SummaryEntry* const> entries);
std::vector<const SummaryEntry*> past_medication_entries(
    std::span<const SummaryEntry* const> entries);
std::vector<std::pair<std::string, const SummaryEntry*>> entries_with_fhir_status(
    std::span<const SummaryEntry* const> entries);

std::vector<double> present_values(std::span<const std::optional<double>> values);

// The string items of a JSON array (copies or views); none for a non-array.
std::vector<std::string> json_string_items(const qm_base::Json& array);
std::vector<std::string_view> json_string_refs(const qm_base::Json& array);

// The non-empty pieces of `text` between occurrences of `separator`.
// An empty separator gives the whole text as one piece (none when empty).
std::vector<std::string_view> nonempty_pieces(std::string_view text, std::string_view separator);

}  // namespace qm_vault::selection
