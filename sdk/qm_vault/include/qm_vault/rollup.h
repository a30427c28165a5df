// The daily roll-up: the vault's everyday signal readings (heart rate, steps,
// sleep ...) condensed into one daily-summary node per signal kind and UTC
// day, so that trends and the assistant read a day's statistics without
// opening every reading.
//
// Only complete days are rolled up: a day is summarised once it has ended
// (through yesterday), since a summary written while readings still arrive
// would stand for the whole day and never be revisited. The days still to do
// are found from what is stored (the days with readings whose summary key is
// free), not from the newest summary's date.
//
// Thread safety: runs on the caller's thread; each store call takes the
// store's lock, so a roll-up is not atomic as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/time.h"
#include "qm_ingestion/canonical.h"
#include "qm_vault/day_index.h"
#include "qm_vault/day_revision.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

namespace rollup {

// One summary whose write failed, or (empty domain) a failed read of the
// signals.
struct RollupFailure {
  std::string domain;
  qm_base::CivilDate date;
  std::string message;

  friend bool operator==(const RollupFailure&, const RollupFailure&) = default;
};

struct RollupReport {
  std::vector<RollupFailure> failed;
  std::optional<qm_base::CivilDate> start_date;
  std::optional<qm_base::CivilDate> end_date;
  std::uint32_t inserted_count = 0;
  std::uint32_t duplicate_skipped_count = 0;
  std::uint32_t no_events_count = 0;

  friend bool operator==(const RollupReport&, const RollupReport&) = default;
};

struct BackfillReport {
  std::uint32_t days_processed = 0;
  std::uint32_t summaries_written = 0;
  std::uint32_t domains_covered = 0;
  std::uint32_t skipped = 0;

  friend bool operator==(const BackfillReport&, const BackfillReport&) = default;
};

// The readings of one (UTC day, signal kind), newest first.
using SignalGroups =
    std::map<std::pair<qm_base::CivilDate, std::string>, std::vector<qm_ingestion::CanonicalNode>>;

// The 20000 newest active Signal nodes that are not daily summaries and have
// a text "signal_kind" and a day, grouped by (day, kind). A read failure is
// returned.
qm_vault_core::VaultResult<SignalGroups> signals_by_day_and_kind(qm_vault_core::VaultCore& vault);

// The signal kind of every key of `groups`, once per key (a kind seen on
// several days repeats); the roll-up sorts and de-duplicates them itself.
std::vector<std::string> present_signal_kinds(const SignalGroups& groups);

// The latest date of a daily summary among the 20000 newest active Signal
// nodes; none when there is none or the read fails.
std::optional<qm_base::CivilDate> latest_daily_summary_date(
    const adapter::VaultCoreAdapter& adapter);

// Writes the summary's node (Signal / Signal / R1, schema "v3", source kind
// "rollup", the revision-0 key). True when that key was already taken (the
// summary is already present), false when written; other store errors are
// returned.
qm_vault_core::VaultResult<bool> write_daily_summary(const adapter::VaultCoreAdapter& adapter,
                                                     const DailySummary& summary,
                                                     std::string_view subject_ref);

// Rolls up every day from `start` to `end` inclusive for `domains` (in that
// order; every kind with readings, in byte order, when empty). Never fails as
// a whole: failures are listed in the report.
RollupReport run_daily_rollup_from(const adapter::VaultCoreAdapter& adapter,
                                   const std::vector<std::string>& domains,
                                   const qm_base::CivilDate& start, const qm_base::CivilDate& end,
                                   std::string_view subject_ref);

// Rolls up the complete days still to do: from the earliest day before
// `today` that has readings of a wanted kind but no stored summary, through
// the day before `today`. With nothing to do the report is empty, its start
// `today` and its end the day before.
RollupReport run_daily_rollup(const adapter::VaultCoreAdapter& adapter,
                              const std::vector<std::string>& domains,
                              const qm_base::CivilDate& today, std::string_view subject_ref);

// Summarises every kind with readings on each of the `days` complete days
// before `today`; read and write failures only show in the counters.
BackfillReport backfill_last_n_days(const adapter::VaultCoreAdapter& adapter, std::uint32_t days,
                                    const qm_base::CivilDate& today, std::string_view subject_ref);

// ---- revising the summaries of a revised day ----

// One summary to revise: the day's newly written node of `signal_kind`, and
// the day's current nodes of that kind.
struct SummaryRevisionRequest {
  qm_vault_core::DecryptedNode node;
  std::string signal_kind;
  std::vector<qm_vault_core::DecryptedNode> nodes;
  qm_base::CivilDate day;
};

struct SummaryRevision {
  enum class Kind : std::uint8_t {
    NoSummary,      // no summary stored for the kind and day
    Withdrawn,      // a stored version was withdrawn by the person: left alone
    Inserted,       // a new version written while none was active
    Unchanged,      // the recomputed summary equals the stored one, or none
    Revised,        // the new version replaced the current one
    NotSuperseded,  // written, but the earlier version is still active
    Failed,         // nothing written
  };
  Kind kind = Kind::NoSummary;
  std::string signal_kind;
  qm_base::CivilDate day;
  std::optional<std::string> new_node_id;
  std::vector<std::string> superseded;  // further versions retired (Revised)
  std::string error;                    // NotSuperseded and Failed

  friend bool operator==(const SummaryRevision&, const SummaryRevision&) = default;
};

// Inserts `node` and retires `earlier_id` as superseded by it. NotInserted
// leaves the vault unchanged; NotSuperseded names the new node, which stays.
qm_base::Result<std::string, ReplaceError> replace_version(const adapter::VaultCoreAdapter& adapter,
                                                           qm_vault_core::InsertNodeRequest node,
                                                           std::string_view earlier_id,
                                                           std::string_view reason,
                                                           std::string_view subject_ref);

// Recomputes the stored summary of each request's kind and day and writes a
// new version when it changed (one outcome per request, in order; never
// fails as a whole). `retired_by_system` answers, for a stored version that
// is not active, whether the system (true) or the person (false) retired it.
// New versions are added to `index`.
std::vector<SummaryRevision> revise_daily_summaries(
    const adapter::VaultCoreAdapter& adapter, const std::vector<SummaryRevisionRequest>& requests,
    DayIndex& index, std::string_view subject_ref, std::string_view reason,
    const VersionCheck& retired_by_system);

}  // namespace rollup
}  // namespace qm_vault
