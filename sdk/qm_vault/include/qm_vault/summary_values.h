// Values of the personal summary in words and pictures: the display value of
// an entry with its unit, the range a lab listed, a small strip that places a
// value against that range, the name a card of results goes by, and the
// "pick" blocks of a test card, one per recorded result with all but the
// selected one hidden; and the four groupings of the summary's entries: the
// condition rows, the current medicine groups, the past medicines and the
// differences between sources. Pure functions; none fails.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_vault/personal_summary.h"
#include "qm_vault/summary_rows.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault::personal_summary_html {

struct RangeBounds {
  std::optional<double> low;
  std::optional<double> high;

  friend bool operator==(const RangeBounds&, const RangeBounds&) = default;
};

// "3.5-5.0" or "-2 to 2" as (low, high) when low < high; otherwise none.
std::optional<std::pair<double, double>> parse_reference_range(std::string_view text);
// As above, else "<5" (high only) or ">=60" (low only); otherwise none.
std::optional<RangeBounds> parse_range_bounds(std::string_view text);

// The value with its unit ("120/80 mmHg", "72 beats/min", "7.2 %"), or the
// value text alone; "" when the entry has neither.
std::string display_value(const SummaryEntry& entry);
inline std::string entry_value_text(const SummaryEntry& entry) { return display_value(entry); }

// A 220 by 22 SVG strip: the listed range as a band, its bounds written
// under it and the value as a dot, coloured when `flagged`.
std::string range_strip_svg(const RangeBounds& bounds, bool flagged, double value);
inline std::string range_bar_svg(const RangeBounds& bounds, bool flagged, double value) {
  return range_strip_svg(bounds, flagged, value);
}

// Among the texts of the greatest count, the shortest, then the first in
// byte order; "" for no texts.
std::string most_common_text(const std::map<std::string, std::size_t>& counts);

// The entries' most common name (see most_common_text).
std::string most_common_name(std::span<const SummaryEntry* const> entries);

// "METFORMIN" -> "Metformin", "(ASPIRIN)" -> "(Aspirin)"; a word with a digit
// or an inner mark ("D3", "a.b") unchanged.
std::string title_case_word(std::string_view word);

// The trimmed code of the first "statement"."codings" item whose system
// holds "icd" (any case), else of the first item with a code; none when
// there is none.
std::optional<std::string> icd_code_of(const qm_base::Json& payload);

// <p class="src-note">text<span class="trust">label</span></p>, escaped.
std::string source_note(std::string_view text, const std::optional<std::string>& label);

// One block per entry of a test card; the entry at `first_index + k` stays
// visible when it is `selected_index`, every other one is hidden.
void render_lab_picks(std::span<const SummaryEntry* const> entries, std::size_t first_index,
                      std::size_t selected_index, const qm_policy::Redactor& redactor,
                      std::string_view result_count_text, std::string_view span_text,
                      std::size_t result_count, std::string& out);

// ---- groupings of the summary's entries --------------------------------------

// A condition row is the dated row of one group of condition entries; a
// current medicine row the instruction row of one group of current medicines.
using ConditionRow = DatedGroupRow;
using CurrentMedicineRow = InstructionGroupRow;

// One row per group of condition entries whose texts are equal in lower case
// word by word (groups in order of first appearance), sorted newest first by
// the row's first-written date, undated rows last; equal dates and undated
// rows by name.
std::vector<ConditionRow> condition_rows(std::span<const SummaryEntry> entries);

// The current medicines, in lower-cased name order, grouped by the leading
// word of their names (groups in order of first appearance), one row each.
std::vector<CurrentMedicineRow> current_medication_groups(
    std::span<const SummaryEntry> medications);

// The medicines that are not current, one per leading word of the name, in
// ascending order of that word: the first by lower-cased name, unless a later
// one carries the person's own correction and the first does not. The
// results point into `medications`.
std::vector<const SummaryEntry*> past_medications(std::span<const SummaryEntry> medications);

using DifferenceKind = DiscrepancyKind;

// One place where the sources recorded the same item differently. For an
// allergy difference the name is empty and the recordings are the entries of
// both sides, each with its text; the date is set only for same-date values.
// The recordings point into the entries the finder was given.
struct SourceDifference {
  DifferenceKind kind = DifferenceKind::Dose;
  std::string name;
  std::optional<std::string> date;
  std::vector<DiscrepancyRow> recordings;
};

// The differences in this order: per medicine ingredient (ascending), doses
// then statuses; lab values on one date, then vital values on one date; the
// allergy difference last. A difference is reported only when at least two
// source systems recorded the differing texts.
std::vector<SourceDifference> find_source_differences(std::span<const SummaryEntry> entries);

}  // namespace qm_vault::personal_summary_html
