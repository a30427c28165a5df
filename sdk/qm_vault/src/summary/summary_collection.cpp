// The collection steps of the personal summary: see summary_collection.h.
#include "qm_vault/summary_collection.h"

#include "qm_base/time.h"
#include "qm_vault/display_casing.h"

namespace qm_vault::selection {

std::vector<std::string> row_entry_dates(std::span<const SummaryEntry* const> entries) {
  std::vector<std::string> dates;
  for (const SummaryEntry* entry : entries) {
    if (entry != nullptr && entry->date) dates.push_back(*entry->date);
  }
  return dates;
}

std::vector<std::string_view> entry_source_systems(std::span<const DiscrepancyRow> rows) {
  std::vector<std::string_view> sources;
  for (const DiscrepancyRow& row : rows) {
    if (row.entry != nullptr && row.entry->source) sources.emplace_back(*row.entry->source);
  }
  return sources;
}

std::vector<std::string> entry_source_system_copies(std::span<const SummaryEntry* const> entries) {
  std::vector<std::string> sources;
  for (const SummaryEntry* entry : entries) {
    if (entry != nullptr && entry->source) sources.push_back(*entry->source);
  }
  return sources;
}

std::vector<std::string> condition_group_names(std::span<const std::size_t> members,
                                               std::span<const ConditionItem> items) {
  std::vector<std::string> names;
  for (const std::size_t member : members) {
    if (member < items.size() && !items[member].display_name.empty()) {
      names.push_back(items[member].display_name);
    }
  }
  return names;
}

std::vector<std::string> condition_group_dates(std::span<const std::size_t> members,
                                               std::span<const DatedGroupRow> rows) {
  std::vector<std::string> dates;
  for (const std::size_t member : members) {
    if (member >= rows.size()) continue;
    dates.insert(dates.end(), rows[member].dates.begin(), rows[member].dates.end());
  }
  return dates;
}

std::vector<std::string> display_cased_names(std::span<const std::string> texts) {
  std::vector<std::string> names;
  names.reserve(texts.size());
  for (const std::string& text : texts) names.push_back(display_casing::display_case_phrase(text));
  return names;
}

std::vector<std::int32_t> date_years(std::span<const std::string> texts) {
  std::vector<std::int32_t> years;
  for (const std::string& text : texts) {
    if (text.size() < 10) continue;
    // A four-digit year always fits; a cut through a character never parses.
    if (const auto date = qm_base::parse_ymd(std::string_view(text).substr(0, 10))) {
      years.push_back(static_cast<std::int32_t>(date->year));
    }
  }
  return years;
}

}  // namespace qm_vault::selection
