// The collection steps of the personal summary: see summary_collection.h.
#include "qm_vault/summary_collection.h"

#include "qm_base/time.h"
#include "qm_vault/display_casing.h"
#include "qm_vault/lab_cards.h"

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

std::vector<SummaryEntry> claim_summary_entries(
    std::span<const qm_vault_core::DecryptedNode> nodes) {
  std::vector<SummaryEntry> entries;
  for (const auto& node : nodes) {
    if (auto entry = personal_summary_html::claim_entry(node)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<SummaryEntry> medication_summary_entries(
    std::span<const qm_vault_core::DecryptedNode> nodes) {
  std::vector<SummaryEntry> entries;
  for (const auto& node : nodes) {
    const auto kind = qm_base::get_str(node.payload, "claim_kind");
    if (!kind || *kind != "medication_claim") continue;
    if (node.status == "merged" || node.status == "disputed" || node.status == "redacted") continue;
    if (auto entry = personal_summary_html::claim_entry(node)) entries.push_back(std::move(*entry));
  }
  return entries;
}

void append_signal_summary_entries(std::vector<SummaryEntry>& entries,
                                   std::span<const qm_vault_core::DecryptedNode> nodes) {
  for (const auto& node : nodes) {
    if (auto entry = personal_summary_html::signal_entry(node))
      entries.push_back(std::move(*entry));
  }
}

void append_visit_summary_entries(std::vector<SummaryEntry>& entries,
                                  std::span<const qm_vault_core::DecryptedNode> nodes) {
  for (const auto& node : nodes) entries.push_back(personal_summary_html::visit_entry(node));
}

std::vector<const SummaryEntry*> entries_of_kind(std::span<const SummaryEntry> entries,
                                                 personal_summary_html::SummaryEntryKind kind) {
  std::vector<const SummaryEntry*> kept;
  for (const SummaryEntry& entry : entries) {
    if (entry.kind == kind) kept.push_back(&entry);
  }
  return kept;
}

std::vector<std::int32_t> years_without_entries(std::int32_t first, std::int32_t last,
                                                const std::set<std::int32_t>& years) {
  std::vector<std::int32_t> missing;
  // Counted in 64 bits so a range that ends at the largest year stops.
  for (std::int64_t year = first; year <= last; ++year) {
    const auto y = static_cast<std::int32_t>(year);
    if (!years.contains(y)) missing.push_back(y);
  }
  return missing;
}

std::vector<const ConditionGroup*> multi_name_condition_groups(
    std::span<const ConditionGroup> groups) {
  std::vector<const ConditionGroup*> kept;
  for (const ConditionGroup& group : groups) {
    if (group.names.size() >= 2) kept.push_back(&group);
  }
  return kept;
}

std::vector<std::string_view> reading_dates(std::span<const SummaryEntry* const> readings) {
  std::vector<std::string_view> dates;
  for (const SummaryEntry* reading : readings) {
    if (reading != nullptr && reading->date) dates.emplace_back(*reading->date);
  }
  return dates;
}

std::vector<const SummaryEntry*> charted_readings(std::span<const SummaryEntry* const> readings) {
  std::vector<const SummaryEntry*> kept;
  for (const SummaryEntry* reading : readings) {
    if (reading != nullptr && reading->value && reading->date) kept.push_back(reading);
  }
  return kept;
}

std::vector<double> reading_values(std::span<const SummaryEntry* const> readings) {
  std::vector<double> values;
  for (const SummaryEntry* reading : readings) {
    if (reading != nullptr && reading->value) values.push_back(*reading->value);
  }
  return values;
}

std::vector<bool> reading_flags(std::span<const SummaryEntry* const> readings) {
  std::vector<bool> flags;
  flags.reserve(readings.size());
  for (const SummaryEntry* reading : readings) {
    flags.push_back(reading != nullptr && personal_summary_html::is_out_of_range(*reading));
  }
  return flags;
}

}  // namespace qm_vault::selection
