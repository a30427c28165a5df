// The person's intake answers (activity level, chosen health priorities and
// further answers kept as one JSON text), stored as intake claims and read
// back as the current preferences. New answers are written before the earlier
// ones are retired, so a failure never leaves the person without answers.
//
// Thread safety: no lock of its own; each store call takes the store's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/clinical_records.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

namespace intake {

// The newest 20000 active claims of the vault that are intake claims, newest
// first; a failed query gives none.
std::vector<qm_vault_core::DecryptedNode> active_intake_claims(qm_vault_core::VaultCore& vault);

// Inserts an intake claim; true when inserted, false when the key is taken.
qm_vault_core::VaultResult<bool> insert_intake_claim(const adapter::VaultCoreAdapter& adapter,
                                                     qm_base::Json payload, std::string dedup_key);

// Writes the answers as intake claims, then retires every other active
// intake claim (through supersede_linked). True when a claim was inserted.
// InvalidInput when updated_at_ms is not a time within the years 1 to 9999;
// an insert error is returned and the earlier answers then stay active.
qm_vault_core::VaultResult<bool> write_intake_claims(const adapter::VaultCoreAdapter& adapter,
                                                     const IntakePreferences& preferences,
                                                     std::string_view subject_ref);

// The preferences rebuilt from the active intake claims; none without any.
std::optional<IntakePreferences> read_intake_preferences(const adapter::VaultCoreAdapter& adapter);

}  // namespace intake
}  // namespace qm_vault
