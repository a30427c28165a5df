// The "Personal Health Summary": the whole record as one self-contained,
// printable HTML page in plain language for the person: a cover and nine
// numbered sections (conditions by part of the body, a dated timeline,
// medicines, test results and vital signs, what the record does not hold,
// where the sources disagree, a few topics, and how to read the document).
// It lists what the record says and never interprets it.
//
// The document is built in two steps: the reads (six vault queries, the
// names to scrub when de-identifying) and a pure function of what was read,
// so that the same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "qm_base/time.h"
#include "qm_vault/summary_lines.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::adapter {
class VaultCoreAdapter;
}

namespace qm_vault::personal_summary_html {

struct PersonalSummaryOptions {
  // Shown in the cover footer after "generated"; when blank, the current UTC
  // time as "YYYY-MM-DD HH:MM".
  std::string generated_at_label;
  // Leaves out the person's name and date of birth and removes the person's
  // names from every sentence built from the record.
  bool deidentify = false;
};

// What the document is built from, as read from the vault (each list newest
// first, as the reads return it).
struct PersonalSummaryInput {
  std::vector<qm_vault_core::DecryptedNode> live_claims;  // Claim, active
  std::vector<qm_vault_core::DecryptedNode> all_claims;   // Claim, every status
  std::vector<qm_vault_core::DecryptedNode> provenance;   // ProvenanceRecord, active
  std::vector<qm_vault_core::DecryptedNode> signals;      // Signal from PRIMORA, active
  std::vector<qm_vault_core::DecryptedNode> encounters;   // Encounter, active
  std::vector<qm_vault_core::DecryptedNode> persons;      // Person, active
  std::vector<std::string> names;  // the names to scrub; read only when de-identifying
  qm_base::UnixTime now;           // the person's age and the generated label
};

// The most nodes one read returns.
inline constexpr std::size_t kSummaryQueryLimit = 20000;

// The groups of condition items that describe one condition: two items merge
// when their code keys are equal and not empty; otherwise, when their
// chapters agree (either has none, or both are equal) and both have
// significant words, when the word sets are equal, when the smaller one lies
// inside the other with at least two words in common, or when they share at
// least 0.6 of their joined words. Merges are transitive. Only groups of two
// or more items are returned, keyed by their first position, each with its
// positions ascending.
std::map<std::size_t, std::vector<std::size_t>> merged_condition_groups(
    std::span<const ConditionItem> items);

// The document from what was read; pure.
std::string personal_summary_document(const PersonalSummaryInput& input,
                                      const PersonalSummaryOptions& options);

// Reads the vault and the history store beside it (six queries of at most
// kSummaryQueryLimit nodes each and, when de-identifying, the names to
// scrub) and builds the document with today's date from `clock`. The first
// failing read ends the call with its error; no partial document.
qm_vault_core::VaultResult<std::string> render_personal_health_summary_html(
    const adapter::VaultCoreAdapter& adapter, const PersonalSummaryOptions& options,
    const qm_base::Clock& clock);
// As above with the system clock.
qm_vault_core::VaultResult<std::string> render_personal_health_summary_html(
    const adapter::VaultCoreAdapter& adapter, const PersonalSummaryOptions& options);

}  // namespace qm_vault::personal_summary_html
