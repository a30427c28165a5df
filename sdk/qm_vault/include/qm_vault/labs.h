// Lab values read across the vault and the history store (lab claims and the
// lab readings a Primora import wrote as Signals), listed as drawn values or
// as the latest value per analyte, and the face-scan session written as one
// Signal per measured metric.
//
// Thread safety: no lock of its own; the reader's pages are separate queries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/clinical_records.h"
#include "qm_vault/lab_results.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

namespace labs {

struct LabRow {
  qm_vault_core::DecryptedNode node;
  LabResult result;
};

// The lab values: the newest 20000 active claims (vault and history), then
// the active Primora Signals of the history store and, read in full in pages
// by creation time, of the vault. InvalidInput when more than 20000 vault
// rows share one creation time (they cannot be paged by time).
qm_vault_core::VaultResult<std::vector<LabRow>> lab_rows(const adapter::VaultCoreAdapter& adapter);

// Drawn values (of the trimmed analyte key when given), newest taken first,
// then analyte key, then node id; at most `limit`, each with its live source
// document (qm_vault::source_document_of).
qm_vault_core::VaultResult<std::vector<LabDraw>> lab_results(
    const adapter::VaultCoreAdapter& adapter, const std::optional<std::string>& analyte_key,
    std::uint32_t limit);

// The latest value of every analyte (on equal times the first read wins),
// newest first, then by key; at most `limit`.
qm_vault_core::VaultResult<std::vector<LabResult>> latest_lab_results(
    const adapter::VaultCoreAdapter& adapter, std::uint32_t limit);

// Stores the scan as one Signal per measured metric under the capture consent
// `consent_ref` (required, as for every record the person enters); returns
// the number inserted (metrics stored before are skipped). InvalidInput for a
// completion time outside the years 1 to 9999 or a value that is not finite.
qm_vault_core::VaultResult<std::uint32_t> write_scan_session(
    const adapter::VaultCoreAdapter& adapter, const BaselineScan& scan,
    std::string_view subject_ref, const std::optional<std::string>& consent_ref);

}  // namespace labs
}  // namespace qm_vault
