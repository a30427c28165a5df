// The collection steps of the personal summary: the dates, sources, names
// and years it gathers from its entries, rows and condition groups before
// it groups and compares them.
//
// Each step is one pass over its input and returns a new list in input
// order, duplicates kept; the summary sorts and de-duplicates where it
// needs a set. None fails; a member position outside the items or rows it
// indexes contributes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/personal_summary.h"
#include "qm_vault/summary_lines.h"
#include "qm_vault/summary_rows.h"

namespace qm_vault::selection {

using personal_summary_html::ConditionItem;
using personal_summary_html::DatedGroupRow;
using personal_summary_html::DiscrepancyRow;
using personal_summary_html::SummaryEntry;

// The date of every dated entry.
std::vector<std::string> row_entry_dates(std::span<const SummaryEntry* const> entries);

// The source system of every row's entry that has one, as views into the
// entries (valid while they live); the value texts are not read.
std::vector<std::string_view> entry_source_systems(std::span<const DiscrepancyRow> rows);
// The source system of every entry that has one.
std::vector<std::string> entry_source_system_copies(std::span<const SummaryEntry* const> entries);

// The non-empty display names of the member items.
std::vector<std::string> condition_group_names(std::span<const std::size_t> members,
                                               std::span<const ConditionItem> items);
// Every date of every member row, in each row's order.
std::vector<std::string> condition_group_dates(std::span<const std::size_t> members,
                                               std::span<const DatedGroupRow> rows);

// Each text in display casing; as many texts as given.
std::vector<std::string> display_cased_names(std::span<const std::string> texts);

// The year of each text whose first ten bytes are a "%Y-%m-%d" date; a text
// with a time after the date counts, one shorter than ten bytes does not.
std::vector<std::int32_t> date_years(std::span<const std::string> texts);

}  // namespace qm_vault::selection
