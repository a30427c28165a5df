// Row, card and pill writers of the intake document and the emergency card.
//
// Each writer appends one block per input element to `out`, in input order,
// with no separator; an empty list appends nothing (the documents write
// their own empty-list lines). Free texts from the record are scrubbed with
// the document's redactor and then HTML-escaped (tidied first where stated);
// codes, dates and fixed texts are only escaped; class names come from fixed
// sets only. None of them fails.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault/trend_chart.h"
#include "qm_vault_core/records.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault {

// One medication line: "active" or "historical" status, the day last seen and
// the person's own status note when they marked the claim.
struct MedicationRow {
  std::string name;
  std::string sig;
  std::string status;
  std::string day;
  std::optional<std::string> note;
};

// An active problem (or a procedure) with its day and the person's note.
struct ProblemRow {
  std::string name;
  std::string day;
  std::optional<std::string> note;
};
using ProcedureRow = ProblemRow;

struct AllergyItem {
  std::string name;
  std::string reaction;
  std::string criticality;
};

// One lab card: the readings in display order (the last one is shown) and a
// reference range that counts only with both bounds.
struct LabCard {
  std::optional<double> reference_low;
  std::optional<double> reference_high;
  std::string label;
  std::vector<TrendPoint> readings;
  std::string unit;
};

struct EvidenceEntry {
  std::string date;
  std::string label;
};
using EventRow = EvidenceEntry;

// A label and its count ("Medications", 3).
using CountRow = std::pair<std::string, std::size_t>;

// The shortest decimal text of a double ("7", "0.1", "NaN", "inf").
std::string plain_number(double value);
// "crit-high" for "high" in any ASCII case, "crit-med" otherwise.
std::string_view criticality_class(std::string_view criticality);

// <div class="lab-card">... with the value pill, the chart, the reference
// line and the count line.
void render_lab_cards(std::span<const LabCard> cards, const qm_policy::Redactor& redactor,
                      std::string& out);
// <li><span class="aname">name</span>[criticality tag][reaction tag]</li>
void render_allergy_items(std::span<const AllergyItem> items, const qm_policy::Redactor& redactor,
                          std::string& out);
// The rows of the full medication table (name, sig, status, last seen).
void render_full_medication_rows(std::span<const MedicationRow> rows,
                                 const qm_policy::Redactor& redactor, std::string& out);
// <tr><td>label</td><td class="pdate">count</td></tr>
void render_domain_coverage_rows(std::span<const CountRow> rows, std::string& out);
// The first `limit` items as <li><span class="ev-d">date</span><span
// class="ev-l">label</span></li>.
void render_evidence_items(std::span<const EvidenceEntry> items, std::size_t limit,
                           const qm_policy::Redactor& redactor, std::string& out);
// <li><span class="op-n">name</span><span class="op-d">date</span>[note]</li>
void render_problem_items(std::span<const ProblemRow> rows, const qm_policy::Redactor& redactor,
                          std::string& out);
// <tr><td class="mname">name</td><td class="msig">sig[note]</td></tr>
void render_medication_table_rows(std::span<const MedicationRow> rows,
                                  const qm_policy::Redactor& redactor, std::string& out);

// Emergency card pills, read from claim nodes.
void render_allergy_pills(std::span<const qm_vault_core::DecryptedNode* const> nodes,
                          const qm_policy::Redactor& redactor, std::string& out);
void render_medication_pills(std::span<const qm_vault_core::DecryptedNode* const> nodes,
                             const qm_policy::Redactor& redactor, std::string& out);
void render_condition_pills(std::span<const qm_vault_core::DecryptedNode* const> nodes,
                            const qm_policy::Redactor& redactor, std::string& out);

// <article class="page">body closing</article> per body; both are HTML.
void render_document_pages(std::span<const std::string> bodies, std::string_view closing,
                           std::string& out);

// The same writers under the names the personal summary's callers use.
inline void render_intake_lab_cards(std::span<const LabCard> cards,
                                    const qm_policy::Redactor& redactor, std::string& out) {
  render_lab_cards(cards, redactor, out);
}
inline void render_procedure_items(std::span<const ProcedureRow> rows,
                                   const qm_policy::Redactor& redactor, std::string& out) {
  render_problem_items(rows, redactor, out);
}
inline void render_event_items(std::span<const EventRow> rows, std::size_t n,
                               const qm_policy::Redactor& redactor, std::string& out) {
  render_evidence_items(rows, n, redactor, out);
}
inline void render_count_rows(std::span<const CountRow> rows, std::string& out) {
  render_domain_coverage_rows(rows, out);
}
inline void render_article_pages(std::span<const std::string> bodies, std::string_view footer,
                                 std::string& out) {
  render_document_pages(bodies, footer, out);
}
inline void render_statement_pills(std::span<const qm_vault_core::DecryptedNode* const> nodes,
                                   const qm_policy::Redactor& redactor, std::string& out) {
  render_condition_pills(nodes, redactor, out);
}

}  // namespace qm_vault
