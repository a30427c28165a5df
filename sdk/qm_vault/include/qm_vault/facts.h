// Records the person enters about themselves: observations (a symptom, a mood
// or an activity at a moment), medication doses taken, and self-reported
// facts (activity level, health priorities and goals, family history). Each
// write passes the capture-consent gate, builds its payload, and inserts one
// node under its plaintext dedup key; a repeated write (key taken) counts as
// done and returns no id.
//
// A record never gets a time the person did not give: a time whose date falls
// outside the years 1 to 9999, and a number that is not finite, are refused.
//
// Thread safety: no lock of its own; each store call takes the store's lock,
// so the retirements and the insert of a fact are separate steps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/fact_selections.h"
#include "qm_vault/observations.h"
#include "qm_vault/printable_rows.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

// A report that a dose was taken.
struct MedicationTaken {
  std::optional<std::string> schedule_ref;
  std::string med_name;
  std::optional<std::string> dose;
  std::int64_t dose_time_ms = 0;
  std::int64_t taken_at_ms = 0;
  std::string source;
  std::optional<std::string> app_build;

  // "lifemoment:med_taken:" + (schedule_ref, else the lower-cased name) +
  // ":" + dose_time_ms: one node per scheduled dose.
  std::string dedup_key() const;
};

// The provenance of one capture, kept under "extensions"."provenance".
using FactProvenance = ObservationProvenance;

struct SelfReportedFact {
  SelfReportedFactCategory category = SelfReportedFactCategory::ActivityLevel;
  std::string subject;
  std::string label;
  std::string display_text;
  std::optional<std::map<std::string, std::string>> structured;
  std::optional<std::string> supersede_slot;
  std::string source;
  std::optional<std::string> app_build;
  std::optional<std::string> consent_ref;
  std::int64_t captured_at_ms = 0;

  // "claim:selfreport:{category}:{subject}:{label}", followed by
  // ":{captured_at_ms}" when the fact has a supersede slot.
  std::string dedup_key() const;
};

namespace facts {

// RFC 3339 in UTC ("+00:00"), fraction digits only when needed; none when
// the date falls outside the years 1 to 9999.
std::optional<std::string> rfc3339_of_ms(std::int64_t ms);

// "extensions"."fact_label" when a text.
std::optional<std::string> fact_label_of(const qm_vault_core::DecryptedNode& node);

// The intake document's line of a medication claim: name from
// "statement"."text", sig from "extensions"."sig", "extensions"."dosage" or
// "statement"."units", "active" unless the node is inactive or its
// "fhir_status" ends it, the record's day, and the person's correction as a
// note. Never fails; members of the wrong type read as absent.
using MedicationLine = MedicationRow;
MedicationLine medication_line(const qm_vault_core::DecryptedNode& node);

// Writes the observation as a LifeMoment under the capture consent
// `consent_ref` (required). The new id, or none when it was stored before.
// InvalidInput "consent: ..." for a refused consent; InvalidInput for a time
// outside the calendar or a number that is not finite.
qm_vault_core::VaultResult<std::optional<std::string>> write_observation(
    const adapter::VaultCoreAdapter& adapter, const Observation& observation,
    std::string_view subject_ref, const std::optional<std::string>& consent_ref);

// The observations of the vault (and of the attached history store), of `kind`
// when given, newest observation first, at most `limit`. A record that will
// not open is left out; a store that cannot be read is an error.
qm_vault_core::VaultResult<std::vector<Observation>> list_observations(
    const adapter::VaultCoreAdapter& adapter, std::optional<ObservationKind> kind,
    std::uint64_t limit);

// Records a dose under the capture consent `consent_ref` (required, as for
// every record the person enters). The new id, or none when that dose was
// recorded before. Errors as write_observation.
qm_vault_core::VaultResult<std::optional<std::string>> assert_medication_taken(
    const adapter::VaultCoreAdapter& adapter, const MedicationTaken& dose,
    std::string_view subject_ref, const std::optional<std::string>& consent_ref);

// Writes the fact as a Claim under its consent. With a supersede slot, the
// slot's earlier answers are retired first, unless one already has this
// label (then nothing is written and none is returned). The new id, or none.
// InvalidInput when the subject or label holds ":" (it would make keys of
// different facts equal).
qm_vault_core::VaultResult<std::optional<std::string>> assert_self_reported_fact(
    const adapter::VaultCoreAdapter& adapter, const SelfReportedFact& fact,
    std::string_view subject_ref);

// Retires the active facts of (category, subject) whose label is not among
// `selected`, then writes each selected fact. Every fact's consent is
// checked before anything changes. Returns the number retired.
qm_vault_core::VaultResult<std::uint32_t> reconcile_self_reported_facts(
    const adapter::VaultCoreAdapter& adapter, SelfReportedFactCategory category,
    std::string_view subject, const std::vector<SelfReportedFact>& selected,
    std::string_view subject_ref);

}  // namespace facts
}  // namespace qm_vault
