// What the emergency subset and the emergency card read from the vault, and
// the rules both apply to it, so that the two always agree on what counts as
// a current allergy, medication, condition, vital sign, device or blood type.
//
// The records come through EmergencyRecords: the vault and its history store
// read as one, the vault alone, the latest lab results, the account holder's
// names and a secret of the vault. VaultEmergencyRecords is the real one;
// tests give a fake that can fail any query.
//
// A query behind a section that fails is never read as an empty section: the
// Claim and Person queries fail the caller, and the blood-type lookup reports
// its failure so that the card can say the value is unavailable.
//
// Thread safety: the free functions are pure; an EmergencyRecords is used
// from one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/adapter.h"
#include "qm_vault_core/crypto.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::emergency {

using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultResult;

// One latest lab result as the emergency documents show it.
struct EmergencyLab {
  std::string analyte_key;
  std::string display_name;
  double value = 0.0;
  std::optional<std::string> unit;
  std::optional<std::string> abnormal_flag;
  std::int64_t taken_at_ms = 0;
};

// The records the emergency documents are built from.
class EmergencyRecords {
 public:
  virtual ~EmergencyRecords() = default;

  // The matching nodes of the vault and the history store together.
  [[nodiscard]] virtual VaultResult<std::vector<DecryptedNode>> query_nodes_union(
      const qm_vault_core::NodeQuery& query) = 0;
  // The matching nodes of the vault alone, newest first.
  [[nodiscard]] virtual VaultResult<std::vector<DecryptedNode>> query_vault_nodes(
      const qm_vault_core::NodeQuery& query) = 0;
  // The latest result of each analyte, newest first and, at equal times, by
  // analyte key; nothing cut.
  [[nodiscard]] virtual VaultResult<std::vector<EmergencyLab>> latest_lab_results() = 0;
  // The account holder's names, for scrubbing de-identified output.
  [[nodiscard]] virtual VaultResult<std::vector<std::string>> names_to_scrub() = 0;
  // A 32-byte secret of the vault under `label` (the caller wipes it).
  [[nodiscard]] virtual qm_vault_core::Key32 vault_secret(std::string_view label) const = 0;
};

// The latest lab results, supplied by whoever owns the lab records.
using LatestLabResults = std::function<VaultResult<std::vector<EmergencyLab>>()>;

// The real records over the vault adapter: the union of the vault and its
// attached history store, the vault alone, the account holder's names
// (patient::names_to_scrub) and the lab lister. REQUIRES: `adapter` outlives
// this object and `labs` is set.
class VaultEmergencyRecords final : public EmergencyRecords {
 public:
  VaultEmergencyRecords(const adapter::VaultCoreAdapter& adapter, LatestLabResults labs);

  [[nodiscard]] VaultResult<std::vector<DecryptedNode>> query_nodes_union(
      const qm_vault_core::NodeQuery& query) override;
  [[nodiscard]] VaultResult<std::vector<DecryptedNode>> query_vault_nodes(
      const qm_vault_core::NodeQuery& query) override;
  [[nodiscard]] VaultResult<std::vector<EmergencyLab>> latest_lab_results() override;
  [[nodiscard]] VaultResult<std::vector<std::string>> names_to_scrub() override;
  [[nodiscard]] qm_vault_core::Key32 vault_secret(std::string_view label) const override;

 private:
  const adapter::VaultCoreAdapter* adapter_;
  LatestLabResults labs_;
};

// The active Claim and Person nodes, each in the order the union returns them.
struct EmergencyNodes {
  std::vector<DecryptedNode> claims;
  std::vector<DecryptedNode> persons;
};

// The query of the active nodes of one type. It has no limit: a long record
// must not push old allergies or medications out of the emergency documents.
qm_vault_core::NodeQuery active_nodes_of_type(std::string_view node_type);

// Runs the Claim query, then the Person query; the first failure is returned.
[[nodiscard]] VaultResult<EmergencyNodes> emergency_node_queries(EmergencyRecords& records);

// True when the node's status is exactly "active" and its
// extensions.fhir_status is not one of the ended statuses (exact text).
bool is_active_claim(const DecryptedNode& node);

// The text tidied for display; none when absent or blank once tidied.
std::optional<std::string> tidy_optional_text(const std::optional<std::string>& text);

// The blood type of the newest active Signal node of kind "blood_type" whose
// last sample holds a text `v` (as stored, untrimmed); none when no node
// qualifies. A failing query is returned, never read as "no blood type".
[[nodiscard]] VaultResult<std::optional<std::string>> signal_blood_type(EmergencyRecords& records);

// The recorded display name of the view, or "Individual".
std::string emergency_display_name(const std::optional<DecryptedNode>& view);

// The view's extensions.blood_type when a non-blank text, else the Signal
// lookup. Fails only when the lookup was needed and failed.
[[nodiscard]] VaultResult<std::optional<std::string>> person_blood_type(
    const std::optional<DecryptedNode>& view, EmergencyRecords& records);

// The claim's "statement"."text" tidied for display; the empty text when
// that is absent or no text.
std::string claim_statement_text(const DecryptedNode& claim);

// A device claim, or a procedure claim marked as an implant
// (extensions.is_implant true, or extensions.category "implant" in any case).
bool is_implant_or_device_claim(const DecryptedNode& claim);

// The claims whose "claim_kind" is exactly the text "allergy_claim", as
// pointers into `claims`, in order.
std::vector<const DecryptedNode*> allergy_claims(std::span<const DecryptedNode> claims);

// The statement text (claim_statement_text) of every implant or device claim,
// and of every active condition or diagnosis claim: one text per selected
// claim, empty ones included.
std::vector<std::string> implant_device_texts(std::span<const DecryptedNode> claims);
std::vector<std::string> active_problem_texts(std::span<const DecryptedNode> claims);

// Removes from `nodes` every node without a clinical time; the rest keep
// their order.
void clinically_dated_nodes(std::vector<const DecryptedNode*>& nodes);

// The other claim selections, each keeping the input order.
std::vector<DecryptedNode> medication_claims(const std::vector<DecryptedNode>& claims);
std::vector<DecryptedNode> condition_claims(const std::vector<DecryptedNode>& claims);
std::vector<DecryptedNode> vital_claims(const std::vector<DecryptedNode>& claims);
std::vector<DecryptedNode> implant_device_claims(const std::vector<DecryptedNode>& claims);

}  // namespace qm_vault::emergency
