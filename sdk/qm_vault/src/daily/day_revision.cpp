// Revision stamps, daily-summary version keys, the version planner and the
// helpers that tie a vault node to the day it belongs to and to the
// ingestion component's daily rollup.
#include "qm_vault/day_revision.h"

#include <utility>

#include "qm_domain/clinical_time.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultResult;

namespace {

// Versions looked up per summary family at most.
constexpr std::uint32_t kMaxSummaryVersions = 10000;

bool is_active(const DecryptedNode& node) { return node.status == "active"; }

// True when `a` is preferred over `b` or equal to it in every key (so that the
// later of two equal candidates wins when candidates are visited in order).
bool preferred_or_equal(const DecryptedNode& a, const DecryptedNode& b) {
  const std::uint64_t ra = day_revision::revision_of(a.payload);
  const std::uint64_t rb = day_revision::revision_of(b.payload);
  if (ra != rb) return ra > rb;
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.node_id <= b.node_id;
}

std::optional<qm_base::CivilDate> day_of_millis(std::int64_t ms) {
  const qm_base::CivilDate day = qm_base::CivilDate::from_unix_ms(ms);
  if (!qm_base::is_representable_year(day.year)) return std::nullopt;
  return day;
}

}  // namespace

namespace day_revision {

std::uint64_t revision_of(const Json& payload) {
  if (!payload.is_object()) return 0;
  const auto ext = payload.find("extensions");
  if (ext == payload.end() || !ext->is_object()) return 0;
  const auto rev = ext->find("revision");
  if (rev == ext->end()) return 0;
  if (rev->is_number_unsigned()) return rev->get<std::uint64_t>();
  if (rev->is_number_integer()) {
    const auto value = rev->get<std::int64_t>();
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
  }
  return 0;
}

VaultResult<void> stamp_revision(Json& payload, std::string_view revises, std::uint32_t revision) {
  if (!payload.is_object()) {
    return tl::make_unexpected(
        VaultError::invalid_input("stamp_revision: the payload is not a JSON object"));
  }
  Json& ext = payload["extensions"];
  if (!ext.is_object()) ext = Json::object();
  ext["revises"] = std::string(revises);
  ext["revision"] = revision;
  return {};
}

}  // namespace day_revision

namespace rollup {

std::string daily_summary_key(std::string_view signal_kind, const qm_base::CivilDate& day,
                              std::uint32_t revision) {
  std::string key = "rollup:DailySummary:";
  key.append(signal_kind);
  key += ':';
  key += qm_base::format_ymd(day);
  if (revision != 0) {
    key += ":rev";
    key += std::to_string(revision);
  }
  return key;
}

}  // namespace rollup

VaultResult<std::vector<SummaryVersion>> collect_summary_versions(qm_vault_core::VaultCore& vault,
                                                                  std::string_view signal_kind,
                                                                  const qm_base::CivilDate& day) {
  std::vector<SummaryVersion> versions;
  for (std::uint32_t n = 0; n < kMaxSummaryVersions; ++n) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> found,
                  vault.get_node_by_dedup_key(rollup::daily_summary_key(signal_kind, day, n)));
    if (!found) break;
    versions.push_back(SummaryVersion{std::move(*found), n});
  }
  return versions;
}

VaultResult<RevisionPlan> plan_summary_revision(std::span<const SummaryVersion> versions,
                                                std::span<const DecryptedNode> further,
                                                const VersionCheck& check) {
  RevisionPlan plan;
  if (versions.empty()) return plan;
  plan.next_revision = versions.back().revision + 1;

  std::vector<const DecryptedNode*> candidates;
  candidates.reserve(versions.size() + further.size());
  for (const SummaryVersion& version : versions) candidates.push_back(&version.node);
  for (const DecryptedNode& node : further) {
    bool known = false;
    for (const DecryptedNode* candidate : candidates) {
      if (candidate->node_id == node.node_id) {
        known = true;
        break;
      }
    }
    if (!known) candidates.push_back(&node);
  }

  for (const DecryptedNode* candidate : candidates) {
    if (is_active(*candidate)) continue;
    QM_TRY_ASSIGN(const bool allowed, check(candidate->node_id));
    if (!allowed) {
      plan.kind = RevisionPlan::Kind::Blocked;
      return plan;
    }
  }

  // The version to build on is the preferred active one; with none active,
  // the preferred of all.
  const std::vector<const DecryptedNode*> active = active_summary_candidates(candidates);
  const DecryptedNode* best = nullptr;
  for (const DecryptedNode* candidate : active.empty() ? candidates : active) {
    if (best == nullptr || preferred_or_equal(*candidate, *best)) best = candidate;
  }
  plan.base = *best;
  if (active.empty()) {
    plan.kind = RevisionPlan::Kind::Restore;
  } else {
    plan.kind = RevisionPlan::Kind::Revise;
    plan.supersede = other_active_candidate_ids(active, *best);
  }
  return plan;
}

std::vector<const DecryptedNode*> active_summary_candidates(
    std::span<const DecryptedNode* const> candidates) {
  std::vector<const DecryptedNode*> active;
  for (const DecryptedNode* candidate : candidates) {
    if (is_active(*candidate)) active.push_back(candidate);
  }
  return active;
}

std::vector<std::string> other_active_candidate_ids(std::span<const DecryptedNode* const> active,
                                                    const DecryptedNode& chosen) {
  std::vector<std::string> ids;
  for (const DecryptedNode* candidate : active) {
    if (candidate->node_id != chosen.node_id) ids.push_back(candidate->node_id);
  }
  return ids;
}

bool summary_from_replaced_node(const DailySummary& stored, std::span<const DecryptedNode> nodes) {
  if (stored.count != 1 || stored.source_node_count != 1 || nodes.empty()) return false;
  for (const DecryptedNode& node : nodes) {
    const qm_ingestion::CanonicalNode canonical = canonical_node_from(node);
    const auto computed = qm_ingestion::compute_daily_summary(
        stored.domain, stored.date, std::span<const qm_ingestion::CanonicalNode>(&canonical, 1));
    if (!computed) continue;
    if (computed->source_node_count != 1) continue;
    if (computed->source_first_seen_ms != stored.source_first_seen_ms) continue;
    if (stored.first.has_value() ? computed->first != stored.first : computed->first.has_value()) {
      continue;
    }
    return true;
  }
  return false;
}

std::optional<qm_base::CivilDate> signal_node_day(const DecryptedNode& node) {
  std::optional<std::int64_t> latest;
  const auto scan = [&latest](const Json& holder) {
    if (!holder.is_object()) return;
    const auto values = holder.find("values");
    if (values == holder.end() || !values->is_array()) return;
    for (const Json& value : *values) {
      if (!value.is_object()) continue;
      const auto t = value.find("t");
      if (t == value.end() || !t->is_string()) continue;
      const auto parsed = qm_base::parse_rfc3339(t->get_ref<const std::string&>());
      if (!parsed) continue;
      const auto ms = parsed->unix_millis();
      if (ms && (!latest || *ms > *latest)) latest = *ms;
    }
  };
  // Readings keep their samples under "payload"."values"; some writers put
  // them at the top level. Both count.
  scan(node.payload);
  if (node.payload.is_object()) {
    const auto inner = node.payload.find("payload");
    if (inner != node.payload.end()) scan(*inner);
  }
  if (latest) return day_of_millis(*latest);
  const auto clinical = qm_domain::clinical_time::clinical_time(node.node_type, node.payload);
  if (clinical) return day_of_millis(clinical->ms);
  return std::nullopt;
}

qm_ingestion::CanonicalNode canonical_node_from(DecryptedNode node) {
  qm_ingestion::CanonicalNode canonical;
  canonical.id = std::move(node.node_id);
  canonical.node_type = std::move(node.node_type);
  canonical.node_class = std::move(node.node_class);
  canonical.ring = std::move(node.ring);
  canonical.payload = std::move(node.payload);
  const auto day = day_of_millis(node.created_at);
  if (day) {
    auto text = qm_base::format_rfc3339(qm_base::UnixTime::from_unix_millis(node.created_at),
                                        qm_base::SecondsFormat::Secs, true);
    if (text) canonical.time = qm_ingestion::CanonicalTime{std::move(*text), std::nullopt};
  }
  return canonical;
}

bool is_daily_summary(const Json& payload) {
  if (!payload.is_object()) return false;
  const auto kind = payload.find("signal_kind");
  return kind != payload.end() && kind->is_string() &&
         kind->get_ref<const std::string&>() == "daily_summary";
}

ReplaceError ReplaceError::not_inserted(VaultError cause) {
  ReplaceError error(ReplaceErrorKind::NotInserted, cause.message());
  error.cause = std::move(cause);
  return error;
}

ReplaceError ReplaceError::not_superseded(std::string new_node_id, VaultError cause) {
  ReplaceError error(ReplaceErrorKind::NotSuperseded, cause.message());
  error.cause = std::move(cause);
  error.new_node_id = std::move(new_node_id);
  return error;
}

}  // namespace qm_vault
