// Small one-pass selections: see selection_steps.h.
#include "qm_vault/selection_steps.h"

#include <algorithm>

#include "qm_base/unicode.h"
#include "qm_vault/encounter_note.h"

namespace qm_vault::selection {

std::vector<std::string> objective_lines(const qm_base::Json& objective) {
  std::vector<std::string> lines;
  if (!objective.is_object()) return lines;
  for (const auto& [key, value] : objective.items()) {
    if (key == "vitals") continue;
    lines.push_back(key + ": " + encounter_note::value_text(value));
  }
  return lines;
}

std::vector<std::pair<std::string, qm_base::Json>> descriptive_extension_members(
    const qm_base::Json& extensions) {
  static constexpr std::array<std::string_view, 7> kBookkeeping = {
      "kind",          "run_id",        "filename",      "import_id",
      "created_at_ms", "source_doc_id", "observed_at_ms"};
  std::vector<std::pair<std::string, qm_base::Json>> kept;
  if (!extensions.is_object()) return kept;
  for (const auto& [key, value] : extensions.items()) {
    if (std::find(kBookkeeping.begin(), kBookkeeping.end(), key) != kBookkeeping.end()) continue;
    kept.emplace_back(key, value);
  }
  return kept;
}

std::map<std::string, InsightNode> deterministic_insight_entries(
    const std::map<std::string, InsightNode>& insights) {
  std::map<std::string, InsightNode> kept;
  for (const auto& [key, insight] : insights) {
    if (insight.producer == "on-device-deterministic") kept.emplace(key, insight);
  }
  return kept;
}

std::vector<double> above_mean_values(std::span<const DayTriple> days, double threshold) {
  std::vector<double> out;
  for (const DayTriple& day : days) {
    if (day[0] > threshold) out.push_back(day[2]);
  }
  return out;
}

std::vector<double> below_mean_values(std::span<const DayTriple> days, double threshold) {
  std::vector<double> out;
  for (const DayTriple& day : days) {
    if (day[0] < threshold) out.push_back(day[2]);
  }
  return out;
}

std::vector<double> above_margin_values(std::span<const DayTriple> days, double m, double t) {
  const double limit = m + t;
  std::vector<double> out;
  for (const DayTriple& day : days) {
    if (day[0] > limit) out.push_back(day[1]);
  }
  return out;
}

std::vector<double> group_means(std::span<const std::vector<double>> groups) {
  std::vector<double> means;
  means.reserve(groups.size());
  for (const auto& group : groups) {
    double sum = 0;
    for (double value : group) sum += value;
    means.push_back(group.empty() ? 0.0 : sum / static_cast<double>(group.size()));
  }
  return means;
}

bool is_current_medication_entry(const SummaryEntry& entry) {
  static constexpr std::array<std::string_view, 10> kClosing = {
      "stopped",   "on-hold",   "canceled",     "inactive",         "completed",
      "not-taken", "not taken", "discontinued", "entered-in-error", "entered in error"};
  if (!entry.active) return false;
  if (!entry.fhir_status) return true;
  const std::string status = qm_base::to_lower(*entry.fhir_status);
  return std::find(kClosing.begin(), kClosing.end(), status) == kClosing.end();
}

std::vector<const SummaryEntry*> current_medication_entries(
    std::span<const SummaryEntry* const> entries) {
  std::vector<const SummaryEntry*> out;
  for (const SummaryEntry* entry : entries) {
    if (entry != nullptr && is_current_medication_entry(*entry)) out.push_back(entry);
  }
  return out;
}

std::vector<const SummaryEntry*> past_medication_entries(
    std::span<const SummaryEntry* const> entries) {
  std::vector<const SummaryEntry*> out;
  for (const SummaryEntry* entry : entries) {
    if (entry != nullptr && !is_current_medication_entry(*entry)) out.push_back(entry);
  }
  return out;
}

std::vector<std::pair<std::string, const SummaryEntry*>> entries_with_fhir_status(
    std::span<const SummaryEntry* const> entries) {
  std::vector<std::pair<std::string, const SummaryEntry*>> out;
  for (const SummaryEntry* entry : entries) {
    if (entry != nullptr && entry->fhir_status) out.emplace_back(*entry->fhir_status, entry);
  }
  return out;
}

std::vector<double> present_values(std::span<const std::optional<double>> values) {
  std::vector<double> out;
  for (const auto& value : values) {
    if (value) out.push_back(*value);
  }
  return out;
}

std::vector<std::string> json_string_items(const qm_base::Json& array) {
  std::vector<std::string> out;
  for (std::string_view text : json_string_refs(array)) out.emplace_back(text);
  return out;
}

std::vector<std::string_view> json_string_refs(const qm_base::Json& array) {
  std::vector<std::string_view> out;
  if (!array.is_array()) return out;
  for (const qm_base::Json& item : array) {
    if (item.is_string()) out.emplace_back(item.get_ref<const std::string&>());
  }
  return out;
}

std::vector<std::string_view> nonempty_pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    const std::string_view piece =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return pieces;
}

}  // namespace qm_vault::selection
