// Record filters of the printable documents: the records a reconciliation or
// the person's own correction withdrew, the dated procedure and immunization
// texts, the medication rows of the intake document and the person's status
// note on a claim. Pure; none fails.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault/printable_rows.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

using qm_vault_core::DecryptedNode;

// The person's own correction of a claim they marked.
struct PersonCorrection {
  std::string status;
  std::optional<std::string> at;  // "YYYY-MM-DD"
  std::optional<std::string> original_source_system;
};
// The correction of a node whose source_kind is "PERSON" and whose
// "extensions"."person_correction" holds a "status" text.
std::optional<PersonCorrection> person_correction_of(const DecryptedNode& node);
// "You marked it stopped on March 5, 2024; first recorded by Clinic".
std::string person_correction_text(const PersonCorrection& correction);

// The intake document's row of a medication claim: sig from "sig", "dosage"
// or "statement"."units"; "active" unless the node is inactive or its
// fhir_status ends it.
MedicationRow medication_row(const DecryptedNode& node);

// Adds the "target_ref" of every retraction whose reason is a reconciliation
// ("primora_reconcile_" and more) or "person_status_correction".
void reconcile_retracted_targets(std::span<const DecryptedNode> nodes, std::set<std::string>& out);
// (day, statement text) of the dated, non-blank claims of either kind.
std::vector<std::pair<std::string, std::string>> dated_claim_texts(
    std::span<const DecryptedNode> nodes, std::string_view kind_a, std::string_view kind_b);
// The rows of the claims of `kind` with a non-blank name whose node is neither
// merged, disputed or redacted nor replaced (superseded, corrected): current
// and ended medications only.
std::vector<MedicationRow> intake_medication_rows(std::span<const DecryptedNode> nodes,
                                                  std::string_view kind);
// The rows of the claims of `kind` with a non-blank name and status "active".
std::vector<MedicationRow> active_intake_medication_rows(std::span<const DecryptedNode> nodes,
                                                         std::string_view kind);
// Appends each character, or "_" for one that is not alphanumeric.
void push_slug_chars(std::string_view text, std::string& out);

}  // namespace qm_vault
