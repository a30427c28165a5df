// Operations over the personal summary's entries: see summary_entries.h.
#include "qm_vault/summary_entries.h"

#include <algorithm>

namespace qm_vault::personal_summary_html {

bool date_before(const SummaryEntry& a, const SummaryEntry& b) {
  if (!a.date || !b.date) return !a.date && b.date;
  return *a.date < *b.date;
}

std::vector<std::string> entry_dates(std::span<const SummaryEntry* const> entries) {
  std::vector<std::string> dates;
  for (const SummaryEntry* entry : entries) {
    if (entry == nullptr || !entry->date) continue;
    if (entry->category == "social" || entry->category == "family_hx") continue;
    dates.push_back(*entry->date);
  }
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

std::vector<std::string> source_systems(std::span<const SummaryEntry* const> entries) {
  std::vector<std::string> sources;
  for (const SummaryEntry* entry : entries) {
    if (entry == nullptr || !entry->source) continue;
    if (std::find(sources.begin(), sources.end(), *entry->source) == sources.end()) {
      sources.push_back(*entry->source);
    }
  }
  return sources;
}

std::string single_source(std::span<const SummaryEntry* const> entries) {
  const auto sources = source_systems(entries);
  return sources.size() == 1 ? sources.front() : std::string();
}

}  // namespace qm_vault::personal_summary_html
