// The JSON forms the vault moves for its neighbours: the daily summary read
// back from a daily summary node's payload (the ingestion component owns the
// record and its field declaration), and a decrypted node as the 13-key
// object of the kernel-facing query.
//
// Thread safety: pure functions.
#pragma once

#include "qm_base/json.h"
#include "qm_base/result.h"
#include "qm_vault_core/records.h"

namespace qm_ingestion {
struct DailySummary;
}

namespace qm_vault {

using DailySummary = qm_ingestion::DailySummary;

// Reads the value under the payload's "summary" key (null when missing, which
// fails as "invalid type: null, expected struct DailySummary").
qm_base::Result<DailySummary, qm_base::JsonError> read_daily_summary_payload(
    const qm_base::Json& payload);

// The node as a JSON object of 13 keys, absent optionals as null; a list of
// nodes becomes an array of these in list order.
qm_base::Json decrypted_node_json(const qm_vault_core::DecryptedNode& node);
qm_base::Json decrypted_nodes_json(const std::vector<qm_vault_core::DecryptedNode>& nodes);

}  // namespace qm_vault
