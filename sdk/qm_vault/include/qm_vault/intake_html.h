// The printable Clinical Intake Summary: six Letter pages reconciled from the
// vault (banner, allergies and current medications; active problems; key lab
// trends; the longitudinal timeline; the full medication list; data coverage
// and provenance), identified or de-identified.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qm_vault/printable_rows.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::adapter {
class VaultCoreAdapter;
}

namespace qm_vault {

struct IntakeHtmlOptions {
  // Shown as the generation time when non-blank; else the current UTC time.
  std::string generated_at;
  bool deidentify = false;
  // De-identified banner label: 0 the patient code, 1 the initials, else
  // "[PATIENT]".
  std::uint8_t label_mode = 0;
};

// What the document is built from, already read from the vault (each list
// newest first, as the vault's queries return them).
struct IntakeInput {
  std::vector<qm_vault_core::DecryptedNode> active_claims;
  std::vector<qm_vault_core::DecryptedNode> all_claims;
  std::vector<qm_vault_core::DecryptedNode> provenance;
  std::vector<qm_vault_core::DecryptedNode> encounters;
  std::vector<qm_vault_core::DecryptedNode> persons;
  std::vector<qm_vault_core::DecryptedNode> signals;
  // (day, name) of the symptom observations, newest first.
  std::vector<std::pair<std::string, std::string>> episodes;
  std::vector<std::string> names;  // to scrub, when de-identifying
  std::string now_text;            // "YYYY-MM-DD HH:MM UTC"
  std::int64_t today_days = 0;
  // The vault's secret for patient codes (borrowed), used when
  // de-identifying with the patient code.
  std::span<const std::uint8_t> code_key;
};

// Folds lines of the same status and name (white space runs collapsed,
// lower-cased) into the first of them: a blank sig takes the other's, the
// later day wins, a missing note takes the other's.
std::vector<MedicationRow> merge_medication_lines(std::vector<MedicationRow> lines);

// The lab series of the "Key lab trends" page, out-of-range first, at most 8.
std::vector<LabCard> intake_lab_cards(std::span<const qm_vault_core::DecryptedNode> active_claims,
                                      std::span<const qm_vault_core::DecryptedNode> signals,
                                      std::size_t& lab_count);

// The document from its inputs; pure.
std::string intake_html(const IntakeInput& input, const IntakeHtmlOptions& options);

// Reads the six node lists (20000 each), the symptom observations (200) and,
// when de-identifying, the names to scrub, then builds the document. A
// failing node query returns its error; no partial document.
qm_vault_core::VaultResult<std::string> render_intake_html(const adapter::VaultCoreAdapter& adapter,
                                                           const IntakeHtmlOptions& options);

}  // namespace qm_vault
