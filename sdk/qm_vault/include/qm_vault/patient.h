// The person's own Person node among the Person nodes of the record.
//
// Several Person nodes can describe the person at once: versions of one
// record (each rewrite supersedes the last), records from different sources,
// records bound to the person's Health ID (a DID) and records that are not.
// These rules answer which node is the patient, whether it is bound to a DID,
// which one is current (newest by creation time, then by the revision stamp
// the runtime writes) and which names must be removed from de-identified
// output. Everything but names_to_scrub is a pure function of its input;
// malformed JSON reads as absent and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::adapter {
class VaultCoreAdapter;
}

namespace qm_vault::patient {

using qm_vault_core::DecryptedNode;

// No "roles", "roles" not an array, or an array holding the string "patient".
bool is_patient(const DecryptedNode& node);
// An "identity_bindings" element {"kind": "did", "did": <string>} or an
// "identifiers" element {"system": "did", "value": <string>}.
bool has_did_binding(const DecryptedNode& node);
// Binds exactly `did` (byte for byte) in either form.
bool is_bound_to(const DecryptedNode& node, std::string_view did);
// "extensions"."revision_ns" when it is an integer that fits int64, else 0.
std::int64_t revision(const DecryptedNode& node);
// (created_at, revision), compared in that order.
std::pair<std::int64_t, std::int64_t> recency(const DecryptedNode& node);

// ---- picks: the newest qualifying node, later in the list on equal rank ----

// The best node so far. REQUIRES: `node` non-null.
struct Best {
  std::pair<std::int64_t, std::int64_t> rank;
  const DecryptedNode* node = nullptr;
};
// Seeds a best with `node`.
Best best_of(const DecryptedNode& node);
// Each walks `rest` in order and returns the best after it; `best` unchanged
// for an empty list. A node qualifies when it is patient-like and, for
// pick_bound_patient, has a DID binding, for pick_other_patient, its node_id
// differs from `excluded`.
Best pick_patient(Best best, std::span<const DecryptedNode> rest);
Best pick_bound_patient(Best best, std::span<const DecryptedNode> rest);
Best pick_other_patient(Best best, std::span<const DecryptedNode> rest, std::string_view excluded);

// ---- the patient view and names ----

// The patient's current node: the newest DID-bound patient node, else the
// newest patient node; nullopt without any. A bound choice has its blank
// demographic fields filled from the newest other patient node.
std::optional<DecryptedNode> patient_view(std::span<const DecryptedNode> nodes);
// Every non-blank name text of the patient nodes, trimmed, in node and key
// order, repeats kept.
std::vector<std::string> patient_names(std::span<const DecryptedNode> nodes);
// patient_names of every Person node (any status) of the vault and of the
// history store beside it, newest first; the store's error otherwise.
qm_vault_core::VaultResult<std::vector<std::string>> names_to_scrub(
    const adapter::VaultCoreAdapter& adapter);
// Sets "extensions"."revision_ns" of an object payload (adding "extensions"
// when missing); a payload or "extensions" that is not an object is left.
void stamp_revision(qm_base::Json& payload, std::int64_t revision_ns);

}  // namespace qm_vault::patient
