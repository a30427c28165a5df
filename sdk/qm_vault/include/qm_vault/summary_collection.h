// The collection steps of the personal summary: the entries it reads from
// the vault's nodes, the dates, sources, names and years it gathers from its
// entries, rows and condition groups before it groups and compares them, and
// the readings of one test it charts and flags.
//
// Each step is one pass over its input and returns a new list in input
// order (or appends to the list it is given), duplicates kept; the summary
// sorts and de-duplicates where it needs a set. None fails; a member
// position outside the items or rows it indexes contributes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/personal_summary.h"
#include "qm_vault/summary_entries.h"
#include "qm_vault/summary_lines.h"
#include "qm_vault/summary_rows.h"

namespace qm_vault::selection {

using personal_summary_html::ConditionGroup;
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

// ---- entries of the summary ---------------------------------------------------

// The entry of every claim the claim reader makes one of.
std::vector<SummaryEntry> claim_summary_entries(
    std::span<const qm_vault_core::DecryptedNode> nodes);
// The entry of every medication claim whose node is not "merged", "disputed"
// or "redacted"; any other status, "superseded" among them, is read.
std::vector<SummaryEntry> medication_summary_entries(
    std::span<const qm_vault_core::DecryptedNode> nodes);
// The entries of the signals (visits) the reader makes one of, appended.
void append_signal_summary_entries(std::vector<SummaryEntry>& entries,
                                   std::span<const qm_vault_core::DecryptedNode> nodes);
void append_visit_summary_entries(std::vector<SummaryEntry>& entries,
                                  std::span<const qm_vault_core::DecryptedNode> nodes);

std::vector<const SummaryEntry*> entries_of_kind(std::span<const SummaryEntry> entries,
                                                 personal_summary_html::SummaryEntryKind kind);
using personal_summary_html::entry_dates;

// The years from `first` to `last` (both included) that are not in `years`,
// ascending; none when `first` is after `last`.
std::vector<std::int32_t> years_without_entries(std::int32_t first, std::int32_t last,
                                                const std::set<std::int32_t>& years);

// The groups printed under two or more names.
std::vector<const ConditionGroup*> multi_name_condition_groups(
    std::span<const ConditionGroup> groups);

// ---- readings of one test --------------------------------------------------------

// The date of every dated reading, as views into the readings.
std::vector<std::string_view> reading_dates(std::span<const SummaryEntry* const> readings);
// The readings that have both a value and a date.
std::vector<const SummaryEntry*> charted_readings(std::span<const SummaryEntry* const> readings);
// The value of every reading that has one.
std::vector<double> reading_values(std::span<const SummaryEntry* const> readings);

// One mark per reading, set when it is out of range (`is_out_of_range`: any
// flag the lab printed, else a value beyond a bound of the range the lab
// listed; "<" and "<=" both give an upper bound and a value equal to a bound
// is in range; no value, or a range that does not read, is not out of range).
std::vector<bool> reading_flags(std::span<const SummaryEntry* const> readings);

}  // namespace qm_vault::selection
