// The printable "Current Health State" document: two Letter pages of what the
// person's connected devices contributed (vitals, activity, sleep and cardio
// cards, device-derived insights, coverage), identified or de-identified.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qm_vault/summary_fragments.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::adapter {
class VaultCoreAdapter;
}

namespace qm_vault {

struct HealthSummaryOptions {
  // Shown as the generation time when non-blank; else the current UTC time.
  std::string generated_at;
  bool deidentify = false;
  // De-identified banner label: 0 the patient code, 1 the initials, else
  // "[INDIVIDUAL]".
  std::uint8_t label_mode = 0;
};

// What the document is built from, already read from the vault.
struct HealthSummaryInput {
  std::vector<qm_vault_core::DecryptedNode> signals;
  std::vector<qm_vault_core::DecryptedNode> persons;
  // Stored insights, ranked; those under 0.5 confidence are left out and at
  // most six shown.
  std::vector<SignalNote> insights;
  // The names the redactor removes (used only when de-identifying).
  std::vector<std::string> names;
  // "YYYY-MM-DD HH:MM UTC" of now and today's day number, for the footer and
  // the age label when no generated_at is given.
  std::string now_text;
  std::int64_t today_days = 0;
  // The vault's secret for patient codes (borrowed), used when
  // de-identifying with the patient code.
  std::span<const std::uint8_t> code_key;
};

// The document from its inputs; pure.
std::string health_summary_html(const HealthSummaryInput& input,
                                const HealthSummaryOptions& options);

// Reads the Signal and Person nodes (20000 each) and, when de-identifying,
// the names to scrub, then builds the document with the given insights. A
// failing read returns its error; no partial document.
qm_vault_core::VaultResult<std::string> render_health_summary_html(
    const adapter::VaultCoreAdapter& adapter, const HealthSummaryOptions& options,
    std::vector<SignalNote> insights);

// The current UTC time as "YYYY-MM-DD HH:MM UTC" and today's day number.
std::string utc_minute_text();
std::int64_t utc_today_days();

}  // namespace qm_vault
