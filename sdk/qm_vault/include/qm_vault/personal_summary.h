// The personal summary's common entry: signals, claims and visits read from
// decrypted vault nodes into one record so the summary page can group, date,
// count and compare them; the field readers behind it; the dose of an entry;
// the split of entries by a pattern; and one row per medicine group.
//
// Every reader is a pure function of one node or entry and never fails:
// a missing member, a member of another JSON type or a blank text is absent.
// Thread safety: pure functions and plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault_core/records.h"

namespace qm_base {
class Regex;
}

namespace qm_vault {

// A medication statement as a name: the dose and what follows it removed,
// each plain word capitalised ("metformin 500 mg twice daily" -> "Metformin");
// "(medication name not in structured record)" for a blank text.
std::string medication_display_name(std::string_view text);

}  // namespace qm_vault

namespace qm_vault::personal_summary_html {

enum class SummaryEntryKind : std::uint8_t {
  Condition,
  Medication,
  Allergy,
  Lab,
  Vital,
  Procedure,
  Immunization,
  Visit,
  Other
};

// The person's own correction of a claim they entered.
struct EntryCorrection {
  std::string status;
  std::optional<std::string> at;  // year-month-day
  std::optional<std::string> original_source_system;

  friend bool operator==(const EntryCorrection&, const EntryCorrection&) = default;
};

struct SummaryEntry {
  std::optional<double> value;
  std::string text;
  std::string category;
  std::optional<std::string> date;  // year-month-day
  std::optional<std::string> value_text;
  std::optional<std::string> unit;  // never empty
  std::optional<std::string> ref_range;
  std::optional<std::string> abnormal_flag;
  std::optional<std::string> source;
  std::optional<std::string> fhir_status;  // never "n/a" in any letter case
  std::optional<std::string> code;
  std::optional<std::string> sig;
  std::optional<EntryCorrection> correction;
  bool active = false;
  SummaryEntryKind kind = SummaryEntryKind::Other;

  friend bool operator==(const SummaryEntry&, const SummaryEntry&) = default;
};

// A text and the distinct sources that recorded it, in ascending byte order.
struct SourcedText {
  std::string text;
  std::vector<std::string> sources;

  friend bool operator==(const SourcedText&, const SourcedText&) = default;
};

// ---- field readers ------------------------------------------------------------

// The record's day: the first text among time.effective_start, time.event_time,
// time.recorded_time, time.asserted_time, clinical_date and /values/0/t,
// trimmed; its first ten bytes when they form a whole-character calendar date.
std::optional<std::string> entry_date(const qm_vault_core::DecryptedNode& node);
std::optional<std::string> extension_text(const qm_vault_core::DecryptedNode& node,
                                          std::string_view key);
std::pair<std::optional<std::string>, std::optional<std::string>> lab_range_and_flag(
    const qm_vault_core::DecryptedNode& node);
std::optional<std::string> source_system(const qm_vault_core::DecryptedNode& node);
// An ICD coding's code preferred, else the first non-blank code.
std::optional<std::string> statement_code(const qm_vault_core::DecryptedNode& node);
std::optional<EntryCorrection> person_correction(const qm_vault_core::DecryptedNode& node);
// "500", "-3", "2.5", "0.125": integers below 10^15 without a fraction, else
// six decimals with trailing zeros (and a trailing point) removed.
std::string format_number(double x);
std::vector<SourcedText> distinct_statuses(const std::vector<const SummaryEntry*>& entries);
std::vector<SourcedText> distinct_instructions(const std::vector<const SummaryEntry*>& entries);

// ---- entry readers ------------------------------------------------------------

std::optional<SummaryEntry> signal_entry(const qm_vault_core::DecryptedNode& node);
std::optional<SummaryEntry> claim_entry(const qm_vault_core::DecryptedNode& node);
SummaryEntry visit_entry(const qm_vault_core::DecryptedNode& node);

struct EntryDose {
  const SummaryEntry* entry = nullptr;
  std::string dose;  // "500 mg", "2.5 ml"
};
std::optional<EntryDose> entry_dose(const SummaryEntry& entry);

// Entries whose "<text> <value_text>" the expression finds a match in, then
// the others; both in the given order. A search the engine cannot finish
// counts as no match.
std::pair<std::vector<const SummaryEntry*>, std::vector<const SummaryEntry*>>
split_matching_entries(const std::vector<const SummaryEntry*>& entries,
                       const qm_base::Regex& expression);

// The pattern of statements that no allergy is known.
const qm_base::Regex& no_known_allergy_pattern();

// ---- medication orders ---------------------------------------------------------

// Entry a before entry b by the full Unicode lower-casing of their texts.
bool by_lowercase_text(const SummaryEntry& a, const SummaryEntry& b);
// Entry a before entry b by the display names of their texts.
bool by_display_name(const SummaryEntry& a, const SummaryEntry& b);

// ---- medicine group rows -------------------------------------------------------

using EntryGroup = std::pair<std::string, std::vector<const SummaryEntry*>>;

struct DatedGroupRow {
  std::string name;
  std::optional<std::string> code;
  std::vector<std::string> dates;
  std::vector<SourcedText> statuses;
  std::optional<EntryCorrection> correction;

  friend bool operator==(const DatedGroupRow&, const DatedGroupRow&) = default;
};

struct InstructionGroupRow {
  std::string name;
  std::vector<SourcedText> instructions;
  std::optional<EntryCorrection> correction;

  friend bool operator==(const InstructionGroupRow&, const InstructionGroupRow&) = default;
};

// One row per group, in the groups' order; inside a group dated entries come
// first (ascending date), undated ones after in their order. An empty group
// gives an empty row.
std::vector<DatedGroupRow> dated_group_row(std::vector<EntryGroup> groups);
std::vector<InstructionGroupRow> instruction_group_row(std::vector<EntryGroup> groups);

}  // namespace qm_vault::personal_summary_html
