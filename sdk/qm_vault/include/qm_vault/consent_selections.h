// The selection rules behind the vault adapter's consent questions (which
// snapshots are in effect, which is the person's AI-features consent, the
// onboarding capture consent, the Terms acceptances) and the release rule of
// its vault query, which hands a node out only under the capture consent the
// node itself names.
//
// Each rule takes nodes by value and keeps the qualifying ones in input
// order. Text comparisons are exact bytes.
//
// Thread safety: pure functions, except collect_capture_snapshots, which
// reads the store through the adapter.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_vault/adapter.h"
#include "qm_vault/consent_snapshots.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

// Snapshot node id -> snapshot payload, for one vault query.
using ConsentMap = std::map<std::string, qm_base::Json, std::less<>>;

// The snapshots in effect at `now`.
std::vector<qm_vault_core::DecryptedNode> select_snapshots_in_effect(
    std::vector<qm_vault_core::DecryptedNode> nodes, const qm_base::UnixTime& now);

// The AI-features consents whose subject_ref is exactly `subject`.
std::vector<qm_vault_core::DecryptedNode> select_ai_features_consents(
    std::vector<qm_vault_core::DecryptedNode> nodes, std::string_view subject);

// The first node whose consent kind is "onboarding_capture" (no status or
// time check); none when there is none.
std::optional<qm_vault_core::DecryptedNode> find_onboarding_capture_snapshot(
    std::vector<qm_vault_core::DecryptedNode> nodes);

// The Terms acceptances of `subject`, in order: an AI-features snapshot's
// whatever its status, a "terms_acceptance" snapshot's only while active.
std::vector<TermsAcceptance> select_terms_acceptances(
    std::vector<qm_vault_core::DecryptedNode> nodes, std::string_view subject);

// The capture consents in effect among `snapshot_ids` (a later equal id
// replacing the earlier entry). An id that is absent, not a snapshot, not in
// effect or not a capture consent is skipped; a storage error is returned,
// so that a failing store never reads as "no consent given".
qm_vault_core::VaultResult<ConsentMap> collect_capture_snapshots(
    const VaultCoreAdapter& adapter, const std::vector<std::string>& snapshot_ids);

// The first `limit` nodes, in order, that name a snapshot of `consents`
// (non-empty text consent_snapshot_ref) whose scopes allow the node's type
// and ring.
std::vector<qm_vault_core::DecryptedNode> release_consented_nodes(
    std::vector<qm_vault_core::DecryptedNode> nodes, const ConsentMap& consents, std::size_t limit);

}  // namespace qm_vault
