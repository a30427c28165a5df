// What a printable page takes from the vault and the clock besides its
// records, shared by the pages that read a vault.
#pragma once

#include <string>

#include "qm_base/result.h"
#include "qm_vault/adapter.h"
#include "qm_vault/health_summary.h"
#include "qm_vault/patient.h"
#include "qm_vault/record_text.h"

namespace qm_vault {

// Fills `input` with the names to scrub (when de-identifying), the vault's
// patient-code key and the time texts, then builds the page. The key lives
// only while the page is built and is wiped with it.
template <class Input, class Options, class Build>
qm_vault_core::VaultResult<std::string> build_vault_page(const adapter::VaultCoreAdapter& adapter,
                                                         Input& input, const Options& options,
                                                         Build build) {
  if (options.deidentify) {
    QM_TRY_ASSIGN(input.names, patient::names_to_scrub(adapter));
  }
  const qm_vault_core::Key32 code_key = adapter.vault()->derive_labelled_secret(kPatientCodeLabel);
  input.code_key = code_key.span();
  input.now_text = utc_minute_text();
  input.today_days = utc_today_days();
  return build(input, options);
}

}  // namespace qm_vault
