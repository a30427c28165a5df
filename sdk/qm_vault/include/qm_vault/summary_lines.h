// The personal summary's condition and medicine lines: the body-system
// chapter and code key of a condition code, the words that make two
// condition names alike, and the writers of the condition blocks, the
// current-medicine rows and the past-medicine items, each wording shown with
// the sources that wrote it when the sources word one thing differently.
//
// Free texts from the record are scrubbed with the summary's redactor and
// escaped; codes, dates and fixed texts are escaped only. Pure functions;
// none fails.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qm_vault/personal_summary.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault::personal_summary_html {

// The upper-case letter and two-digit number of an ICD-10 code ("e11.9" ->
// E, 11); none for U codes and anything else.
std::optional<std::pair<char, int>> icd10_category(std::string_view code);
// "endocrine", "blood", "ear", ...; none when the code has no category.
std::optional<std::string_view> icd10_chapter_word(std::string_view code);
// "E11" for an ICD-10 code, a code of five or more digits itself, else "".
std::string code_key(std::string_view code);
// Every parenthesised part and the white space before it removed, trimmed.
std::string strip_parentheticals(std::string_view text);
// The lower-case words of three or more letters that are no stop word.
std::set<std::string> significant_words(std::string_view text);

struct ConditionItem {
  std::string display_name;
  std::string code_key;
  std::optional<std::string_view> chapter;
  std::set<std::string> words;

  friend bool operator==(const ConditionItem&, const ConditionItem&) = default;
};

// One item per summary row (its name and optional code), in order.
std::vector<ConditionItem> condition_items(std::span<const DatedGroupRow> rows);

// One group of related conditions: positions into the condition items and
// the summary rows they were made from (the same positions).
struct ConditionGroup {
  std::vector<std::string> names;  // distinct non-empty display names, ascending
  std::vector<std::string> dates;  // distinct dates, ascending
  std::vector<std::size_t> members;
  std::optional<std::string_view> chapter;  // of the first member that has one

  friend bool operator==(const ConditionGroup&, const ConditionGroup&) = default;
};

// One group per entry of the grouping, in ascending key order; the member
// lists are moved out of it. A member position past the items or the rows
// contributes no name, date or chapter.
std::vector<ConditionGroup> assemble_condition_groups(
    std::map<std::size_t, std::vector<std::size_t>> grouping, std::span<const ConditionItem> items,
    std::span<const DatedGroupRow> rows);

// Adds every member position of every group to `members`.
void grouped_members(std::span<const ConditionGroup> groups,
                     std::unordered_set<std::size_t>& members);

// One source's wording and every source that wrote it.
struct Wording {
  std::string text;
  std::set<std::string> sources;
};

// "" without sources, else " (A; B)" with the sources scrubbed and escaped.
std::string sources_suffix(const Wording& wording, const qm_policy::Redactor& redactor);

struct ConditionLine {
  std::string name;
  std::vector<std::string> dates;  // the first one is shown
  std::vector<Wording> wordings;
  std::optional<EntryCorrection> correction;
};

struct MedicationLine {
  std::string name;
  std::vector<Wording> wordings;
  std::optional<EntryCorrection> correction;
};

void render_condition_lines(std::span<const ConditionLine* const> lines,
                            const qm_policy::Redactor& redactor, std::string& out);
void render_condition_wordings(std::span<const Wording> wordings, bool several,
                               const qm_policy::Redactor& redactor, std::string& out);
void render_medication_lines(std::span<const MedicationLine* const> lines,
                             const qm_policy::Redactor& redactor, std::string& out);
void render_medication_wordings(std::span<const Wording> wordings, bool several,
                                const qm_policy::Redactor& redactor, std::string& out);
void render_past_medication_items(std::span<const SummaryEntry* const> entries,
                                  const qm_policy::Redactor& redactor, std::string& out);

}  // namespace qm_vault::personal_summary_html
