// The insights of a vault: the per-signal daily series read from the stored
// daily summaries, the pass that stores, replaces and retires insights after
// a roll-up, the ranked listing, dismissal by the person and the statistics
// of two chosen signals.
//
// An insight statement lives as a chain of versions under one dedup key; a
// version is never edited: it is replaced, dismissed through a new version,
// or retired. A new version is always inserted before the old one is
// retired, so a failed write never leaves a statement without a version.
//
// Thread safety: no lock of its own; each store call takes the store's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/insight_builders.h"
#include "qm_vault/insight_store.h"
#include "qm_vault/insights.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

namespace insight_pass {

struct InsightPassReport {
  std::uint32_t inserted = 0;
  std::uint32_t updated = 0;
  std::uint32_t unchanged = 0;
  std::uint32_t kept_dismissed = 0;
  std::uint32_t retired = 0;
  std::uint32_t computed = 0;

  friend bool operator==(const InsightPassReport&, const InsightPassReport&) = default;
};

// The last series built and the fingerprint of the roll-up heads it was
// built from; the series is rebuilt only when those heads change.
struct SummaryCache {
  std::mutex mutex;
  std::array<std::uint8_t, 32> fingerprint{};
  std::shared_ptr<const DailySignalMap> series;
};

// For each signal kind a map from day to the value of the newest active
// daily summary of that day: "total" for summed kinds (else "avg" x "count",
// else "avg"), "avg" for the others. Summaries without a usable value, date
// or kind are skipped. Reused from the adapter's cache while the heads of
// the roll-up nodes are unchanged. A read failure is returned and leaves the
// cache as it was.
qm_vault_core::VaultResult<DailySignalMap> daily_series(const adapter::VaultCoreAdapter& adapter);

// The active stored insights (vault and history store), newest first, with
// their node ids. A read failure is returned.
qm_vault_core::VaultResult<std::vector<StoredInsight>> stored_insights(
    const adapter::VaultCoreAdapter& adapter);

// Stores one version under "<dedup_key>@<t>", then "<dedup_key>@<t>.<n>"
// for n = 1..7 while the key is taken. The new node id, none when all eight
// keys are taken, or the store's error.
qm_vault_core::VaultResult<std::optional<std::string>> write_insight_node(
    const adapter::VaultCoreAdapter& adapter, const InsightNode& insight,
    std::string_view subject_ref, std::int64_t t_ms);

// Evaluates the insights as of `today` and brings the stored versions in
// line. Never fails: a failed read ends the pass with what was counted; a day
// outside the years 1 to 9999 does nothing.
InsightPassReport run_insight_pass(const adapter::VaultCoreAdapter& adapter, InsightDay today,
                                   std::string_view subject_ref);

// The ranked insights in effect on `day` (at most `limit`, confidence at
// least `min_confidence`); empty when the vault cannot be read or the day
// is outside the years 1 to 9999.
std::vector<InsightNode> query_insights_as_of(const adapter::VaultCoreAdapter& adapter,
                                              std::size_t limit, InsightDay day,
                                              double min_confidence);
// The same for the current UTC day.
std::vector<InsightNode> query_insights(const adapter::VaultCoreAdapter& adapter, std::size_t limit,
                                        double min_confidence);

// Dismisses the stored undismissed insight with this id through a new
// version; false when there is none or no free key. Store errors returned.
qm_vault_core::VaultResult<bool> dismiss_insight(const adapter::VaultCoreAdapter& adapter,
                                                 std::string_view insight_id,
                                                 std::string_view subject_ref);

// The statistics of two signal kinds (order does not matter) over
// `window_days` ending on the day of `as_of_ms`. InvalidInput for a time
// outside the years 1 to 9999; a read failure is returned.
qm_vault_core::VaultResult<SignalPairReport> signal_pair_stats(
    const adapter::VaultCoreAdapter& adapter, std::string_view kind_a, std::string_view kind_b,
    std::uint32_t window_days, std::int64_t as_of_ms);

}  // namespace insight_pass
}  // namespace qm_vault
