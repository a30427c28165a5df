// Versions of a day's records. Device data of a day can change after it was
// stored (a fuller step total, a rewritten sleep night); the vault never edits
// a node in place, so a change is a new node that names the version it
// revises and carries the next revision number. This file holds the revision
// stamp inside a payload, the dedup keys of the versions of one daily summary,
// the collection of those stored versions, the planner that picks the version
// to build on and the versions to supersede, the single-node test of a stored
// summary, the day a signal node belongs to, the conversion of a vault node
// into the ingestion component's canonical node, and the error of replacing a
// version.
//
// The daily summary record itself is the ingestion component's: one form for
// every reader and writer.
//
// Thread safety: pure functions over values, apart from the store lookups of
// collect_summary_versions (which take the store's lock per lookup).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_ingestion/canonical.h"
#include "qm_ingestion/daily_summary.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault_core {
class VaultCore;
}

namespace qm_vault {

// The per-signal, per-day statistics record stored under a daily summary
// node's "summary" member.
using DailySummary = qm_ingestion::DailySummary;

namespace day_revision {

// The number at "/extensions/revision"; 0 when it is missing or not a
// non-negative integer (a float, a negative number or a text give 0).
std::uint64_t revision_of(const qm_base::Json& payload);

// Sets "extensions"."revises" to `revises` and "extensions"."revision" to
// `revision`, replacing a non-object "extensions" with an object and keeping
// its other members. A payload that is not a JSON object is left unchanged
// and the call fails with InvalidInput.
qm_vault_core::VaultResult<void> stamp_revision(qm_base::Json& payload, std::string_view revises,
                                                std::uint32_t revision);

}  // namespace day_revision

namespace rollup {

// "rollup:DailySummary:" + kind + ":" + YYYY-MM-DD, then ":rev" + n when the
// revision n is not 0. The kind is used as given. The revision-0 key names
// the whole family of versions.
std::string daily_summary_key(std::string_view signal_kind, const qm_base::CivilDate& day,
                              std::uint32_t revision);

}  // namespace rollup

// One stored version of a daily summary and the revision of the key it was
// found under.
struct SummaryVersion {
  qm_vault_core::DecryptedNode node;
  std::uint32_t revision = 0;

  friend bool operator==(const SummaryVersion&, const SummaryVersion&) = default;
};

// The stored versions of one (kind, day) summary in ascending revision order:
// keys of revision 0, 1, 2, ... are looked up until one is missing (so a gap
// hides every later version), at most 10000. A failed lookup is returned.
qm_vault_core::VaultResult<std::vector<SummaryVersion>> collect_summary_versions(
    qm_vault_core::VaultCore& vault, std::string_view signal_kind, const qm_base::CivilDate& day);

// The planner's answer.
struct RevisionPlan {
  enum class Kind : std::uint8_t {
    NoVersions,  // nothing stored
    Blocked,     // the check refused an inactive version: write nothing
    Restore,     // nothing active: build on `base`, supersede nothing
    Revise,      // build on the active `base`, supersede it and `supersede`
  };
  Kind kind = Kind::NoVersions;
  std::optional<qm_vault_core::DecryptedNode> base;
  // Node ids of the other active versions, in candidate order (Revise only).
  std::vector<std::string> supersede;
  // One more than the revision of the last collected version.
  std::uint32_t next_revision = 0;
};

// The caller's check of an inactive version: true lets planning go on, false
// blocks it; an error ends planning with that error.
using VersionCheck = std::function<qm_vault_core::VaultResult<bool>(const std::string& node_id)>;

// Plans the next version from the collected versions and further nodes of the
// same summary (those whose id is not yet a candidate join in the order
// given). The preferred version has the higher revision, then the earlier
// created_at, then the smaller node id; among equals the later candidate.
qm_vault_core::VaultResult<RevisionPlan> plan_summary_revision(
    std::span<const SummaryVersion> versions, std::span<const qm_vault_core::DecryptedNode> further,
    const VersionCheck& check);

// The candidates whose status is exactly "active", in candidate order; the
// pointers are those of `candidates`.
std::vector<const qm_vault_core::DecryptedNode*> active_summary_candidates(
    std::span<const qm_vault_core::DecryptedNode* const> candidates);

// The node ids of the active candidates other than `chosen` (compared by node
// id, so a candidate sharing the chosen id is left out too), in order.
std::vector<std::string> other_active_candidate_ids(
    std::span<const qm_vault_core::DecryptedNode* const> active,
    const qm_vault_core::DecryptedNode& chosen);

// True when `stored` was built from exactly one node among `nodes`: its count
// and source_node_count are 1 and the summary of one of the nodes alone has
// the same first-seen time and first value.
bool summary_from_replaced_node(const DailySummary& stored,
                                std::span<const qm_vault_core::DecryptedNode> nodes);

// The UTC day of a signal node: the latest RFC 3339 "t" among the samples
// of its payload ("values", and "payload"."values" where readings keep
// them), else its clinical time; none when neither exists or the instant
// lies outside the calendar.
std::optional<qm_base::CivilDate> signal_node_day(const qm_vault_core::DecryptedNode& node);

// The ingestion component's view of a vault node: id, type, class, ring and
// payload moved over, the canonical time the node's created_at in whole
// seconds with "Z" (absent outside the calendar).
qm_ingestion::CanonicalNode canonical_node_from(qm_vault_core::DecryptedNode node);

// Whether the payload's "signal_kind" is the text "daily_summary".
bool is_daily_summary(const qm_base::Json& payload);

// ---- the failure of replacing a version ----

enum class ReplaceErrorKind : std::uint8_t { NotInserted, NotSuperseded };

}  // namespace qm_vault

template <>
struct qm_base::ErrorCases<qm_vault::ReplaceErrorKind> {
  using K = qm_vault::ReplaceErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NotInserted, "not_inserted", "new version not inserted: {}"},
      {K::NotSuperseded, "not_superseded",
       "new version written, earlier version not superseded: {}"},
  };
};

namespace qm_vault {

struct ReplaceError : qm_base::Error<ReplaceErrorKind> {
  using Error::Error;

  // The vault error behind the failure.
  qm_vault_core::VaultError cause;
  // The id the new version was written under (NotSuperseded only).
  std::string new_node_id;

  static ReplaceError not_inserted(qm_vault_core::VaultError cause);
  static ReplaceError not_superseded(std::string new_node_id, qm_vault_core::VaultError cause);
};

}  // namespace qm_vault
