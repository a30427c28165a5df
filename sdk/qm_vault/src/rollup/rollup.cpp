// The daily roll-up over the vault's signal readings, and the back-fill of
// recent complete days.
#include "qm_vault/rollup.h"

#include <algorithm>
#include <set>
#include <utility>

#include "qm_base/json_record.h"
#include "qm_vault/adapter.h"
#include "qm_vault/fact_selections.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::rollup {

using qm_base::CivilDate;
using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

namespace {

// Signal nodes read per roll-up at most (the newest).
constexpr std::uint64_t kSignalReadLimit = 20000;

VaultResult<std::vector<DecryptedNode>> newest_signals(qm_vault_core::VaultCore& vault) {
  qm_vault_core::NodeQuery query;
  query.node_type = "Signal";
  query.limit = kSignalReadLimit;
  return vault.query_nodes(query);
}

std::optional<CivilDate> day_after(const CivilDate& day, std::int64_t delta) {
  const auto days = qm_base::days_from_civil(day);
  if (!days) return std::nullopt;
  const auto moved = qm_base::add_days(*days, delta);
  if (!moved) return std::nullopt;
  const CivilDate out = qm_base::civil_from_days(*moved);
  if (!qm_base::is_representable_year(out.year)) return std::nullopt;
  return out;
}

// The kinds to roll up: the given ones in order, else every kind that has
// readings, in byte order.
std::vector<std::string> kinds_to_roll_up(const std::vector<std::string>& domains,
                                          const SignalGroups& groups) {
  if (!domains.empty()) return domains;
  std::vector<std::string> kinds = present_signal_kinds(groups);
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  return kinds;
}

RollupReport roll_up_days(const adapter::VaultCoreAdapter& adapter, const SignalGroups& groups,
                          const std::vector<std::string>& kinds, const CivilDate& start,
                          const CivilDate& end, std::string_view subject_ref) {
  RollupReport report;
  report.start_date = start;
  report.end_date = end;
  for (std::optional<CivilDate> day = start; day && *day <= end; day = day_after(*day, 1)) {
    for (const std::string& kind : kinds) {
      const auto group = groups.find(std::make_pair(*day, kind));
      if (group == groups.end() || group->second.empty()) {
        ++report.no_events_count;
        continue;
      }
      const auto summary = qm_ingestion::compute_daily_summary(kind, *day, group->second);
      if (!summary) {
        ++report.no_events_count;
        continue;
      }
      auto written = write_daily_summary(adapter, *summary, subject_ref);
      if (!written) {
        report.failed.push_back(RollupFailure{kind, *day, written.error().message()});
      } else if (*written) {
        ++report.duplicate_skipped_count;
      } else {
        ++report.inserted_count;
      }
    }
  }
  return report;
}

}  // namespace

std::vector<std::string> present_signal_kinds(const SignalGroups& groups) {
  std::vector<std::string> kinds;
  kinds.reserve(groups.size());
  for (const auto& [key, nodes] : groups) kinds.push_back(key.second);
  return kinds;
}

VaultResult<SignalGroups> signals_by_day_and_kind(qm_vault_core::VaultCore& vault) {
  QM_TRY_ASSIGN(std::vector<DecryptedNode> nodes, newest_signals(vault));
  SignalGroups groups;
  for (DecryptedNode& node : nodes) {
    if (!node.payload.is_object()) continue;
    const auto kind = node.payload.find("signal_kind");
    if (kind == node.payload.end() || !kind->is_string()) continue;
    std::string kind_text = kind->get<std::string>();
    if (kind_text == "daily_summary") continue;
    const auto day = signal_node_day(node);
    if (!day) continue;
    groups[std::make_pair(*day, std::move(kind_text))].push_back(
        canonical_node_from(std::move(node)));
  }
  return groups;
}

std::optional<CivilDate> latest_daily_summary_date(const adapter::VaultCoreAdapter& adapter) {
  auto nodes = newest_signals(*adapter.vault());
  if (!nodes) return std::nullopt;
  std::optional<CivilDate> latest;
  for (const DecryptedNode& node : *nodes) {
    if (!is_daily_summary(node.payload)) continue;
    const auto summary = node.payload.find("summary");
    if (summary == node.payload.end() || !summary->is_object()) continue;
    const auto date = summary->find("date");
    if (date == summary->end() || !date->is_string()) continue;
    const auto parsed = qm_base::parse_ymd(date->get_ref<const std::string&>());
    if (parsed && (!latest || *parsed > *latest)) latest = parsed;
  }
  return latest;
}

namespace {

// The node of a daily summary under the revision-0 key.
qm_vault_core::InsertNodeRequest summary_request(const adapter::VaultCoreAdapter& adapter,
                                                 const DailySummary& summary,
                                                 std::string_view subject_ref) {
  qm_ingestion::CanonicalNode node =
      DailySummary(summary).into_canonical_node(subject_ref, "rollup");
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Signal";
  request.node_class = "Signal";
  request.ring = "R1";
  request.schema_version = "v3";
  request.source_kind = "rollup";
  request.device_id = adapter.device_id();
  request.dedup_key = std::move(node.id);
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.payload = std::move(node.payload);
  return request;
}

}  // namespace

VaultResult<bool> write_daily_summary(const adapter::VaultCoreAdapter& adapter,
                                      const DailySummary& summary, std::string_view subject_ref) {
  auto inserted = adapter.vault()->insert_node(summary_request(adapter, summary, subject_ref));
  if (inserted) return false;
  if (inserted.error().kind == VaultErrorKind::DuplicateDedupKey) return true;
  return tl::make_unexpected(std::move(inserted.error()));
}

RollupReport run_daily_rollup_from(const adapter::VaultCoreAdapter& adapter,
                                   const std::vector<std::string>& domains, const CivilDate& start,
                                   const CivilDate& end, std::string_view subject_ref) {
  RollupReport report;
  report.start_date = start;
  report.end_date = end;
  if (end < start) return report;
  auto groups = signals_by_day_and_kind(*adapter.vault());
  if (!groups) {
    report.failed.push_back(RollupFailure{"", start, groups.error().message()});
    return report;
  }
  return roll_up_days(adapter, *groups, kinds_to_roll_up(domains, *groups), start, end,
                      subject_ref);
}

RollupReport run_daily_rollup(const adapter::VaultCoreAdapter& adapter,
                              const std::vector<std::string>& domains, const CivilDate& today,
                              std::string_view subject_ref) {
  RollupReport report;
  const std::optional<CivilDate> yesterday = day_after(today, -1);
  report.start_date = today;
  report.end_date = yesterday;
  if (!yesterday) return report;
  auto groups = signals_by_day_and_kind(*adapter.vault());
  if (!groups) {
    report.failed.push_back(RollupFailure{"", today, groups.error().message()});
    return report;
  }
  const std::vector<std::string> kinds = kinds_to_roll_up(domains, *groups);
  const std::set<std::string> wanted(kinds.begin(), kinds.end());
  // The earliest complete day whose readings have no stored summary yet.
  std::optional<CivilDate> start;
  for (const auto& [key, nodes] : *groups) {
    const auto& [day, kind] = key;
    if (*yesterday < day || nodes.empty() || !wanted.contains(kind)) continue;
    if (start && !(day < *start)) continue;
    auto stored = adapter.vault()->get_node_by_dedup_key(daily_summary_key(kind, day, 0));
    if (!stored) {
      report.failed.push_back(RollupFailure{kind, day, stored.error().message()});
      return report;
    }
    if (!stored->has_value()) start = day;
  }
  if (!start) return report;
  return roll_up_days(adapter, *groups, kinds, *start, *yesterday, subject_ref);
}

BackfillReport backfill_last_n_days(const adapter::VaultCoreAdapter& adapter, std::uint32_t days,
                                    const CivilDate& today, std::string_view subject_ref) {
  BackfillReport report;
  if (days == 0) return report;
  const std::optional<CivilDate> end = day_after(today, -1);
  if (!end) return report;
  // The earliest of the `days` complete days, held at the calendar's start.
  CivilDate start = *end;
  for (std::uint32_t i = 1; i < days; ++i) {
    const auto earlier = day_after(start, -1);
    if (!earlier) break;
    start = *earlier;
  }
  auto groups = signals_by_day_and_kind(*adapter.vault());
  if (!groups) return report;
  std::set<std::string> kinds_met;
  for (std::optional<CivilDate> day = start; day && *day <= *end; day = day_after(*day, 1)) {
    ++report.days_processed;
    for (auto it = groups->lower_bound(std::make_pair(*day, std::string()));
         it != groups->end() && it->first.first == *day; ++it) {
      kinds_met.insert(it->first.second);
      const auto summary = qm_ingestion::compute_daily_summary(it->first.second, *day, it->second);
      if (!summary) continue;
      auto written = write_daily_summary(adapter, *summary, subject_ref);
      if (!written) continue;
      if (*written) {
        ++report.skipped;
      } else {
        ++report.summaries_written;
      }
    }
  }
  report.domains_covered = static_cast<std::uint32_t>(kinds_met.size());
  return report;
}

qm_base::Result<std::string, ReplaceError> replace_version(const adapter::VaultCoreAdapter& adapter,
                                                           qm_vault_core::InsertNodeRequest node,
                                                           std::string_view earlier_id,
                                                           std::string_view reason,
                                                           std::string_view subject_ref) {
  auto inserted = adapter.vault()->insert_node(std::move(node));
  if (!inserted)
    return tl::make_unexpected(ReplaceError::not_inserted(std::move(inserted.error())));
  auto retired = adapter.supersede_linked(earlier_id, "superseded", reason, subject_ref, *inserted);
  if (!retired) {
    return tl::make_unexpected(ReplaceError::not_superseded(*inserted, std::move(retired.error())));
  }
  if (!*retired) {
    return tl::make_unexpected(ReplaceError::not_superseded(
        *inserted, qm_vault_core::VaultError::node_not_found(std::string(earlier_id))));
  }
  return std::move(*inserted);
}

namespace {

SummaryRevision revise_one(const adapter::VaultCoreAdapter& adapter,
                           const SummaryRevisionRequest& request, DayIndex& index,
                           std::string_view subject_ref, std::string_view reason,
                           const VersionCheck& retired_by_system) {
  using Kind = SummaryRevision::Kind;
  qm_vault_core::VaultCore& vault = *adapter.vault();
  SummaryRevision out;
  out.signal_kind = request.signal_kind;
  out.day = request.day;
  const auto fail = [&out](std::string text) {
    out.kind = Kind::Failed;
    out.error = std::move(text);
    return out;
  };

  auto versions = collect_summary_versions(vault, request.signal_kind, request.day);
  if (!versions) return fail(versions.error().message());
  auto listed = DayIndex::open(vault, index.daily_summary_ids(request.signal_kind, request.day));
  if (!listed) return fail(listed.error().message());
  auto plan = plan_summary_revision(*versions, *listed, retired_by_system);
  if (!plan) return fail(plan.error().message());
  if (plan->kind == RevisionPlan::Kind::NoVersions) {
    out.kind = Kind::NoSummary;
    return out;
  }
  if (plan->kind == RevisionPlan::Kind::Blocked) {
    out.kind = Kind::Withdrawn;
    return out;
  }
  const DecryptedNode& base = *plan->base;

  std::optional<DailySummary> stored;
  if (base.payload.is_object() && base.payload.contains("summary")) {
    if (auto read = qm_base::read_json_value<DailySummary>(base.payload.at("summary"))) {
      stored = std::move(*read);
    }
  }

  std::vector<qm_ingestion::CanonicalNode> sources;
  if (stored && summary_from_replaced_node(*stored, request.nodes)) {
    sources.push_back(canonical_node_from(request.node));
  } else {
    auto day_nodes = DayIndex::open(vault, index.signal_day_ids(request.signal_kind, request.day));
    if (!day_nodes) return fail(day_nodes.error().message());
    sources = convert_day_readings<qm_ingestion::CanonicalNode>(
        select_day_readings(std::move(*day_nodes)),
        [](const DecryptedNode& node) -> std::optional<qm_ingestion::CanonicalNode> {
          return canonical_node_from(node);
        });
  }
  const auto summary =
      qm_ingestion::compute_daily_summary(request.signal_kind, request.day, sources);
  if (!summary) {
    out.kind = Kind::Unchanged;
    return out;
  }
  const bool revise = plan->kind == RevisionPlan::Kind::Revise;
  if (revise && plan->supersede.empty() && stored && *stored == *summary) {
    out.kind = Kind::Unchanged;
    return out;
  }

  qm_vault_core::InsertNodeRequest node = summary_request(adapter, *summary, subject_ref);
  node.dedup_key = daily_summary_key(request.signal_kind, request.day, plan->next_revision);
  if (auto stamped = day_revision::stamp_revision(node.payload, base.node_id, plan->next_revision);
      !stamped) {
    return fail(stamped.error().message());
  }

  std::string new_id;
  if (!revise) {
    auto inserted = vault.insert_node(std::move(node));
    if (!inserted) return fail(inserted.error().message());
    new_id = std::move(*inserted);
  } else {
    auto replaced = replace_version(adapter, std::move(node), base.node_id, reason, subject_ref);
    if (!replaced) {
      if (replaced.error().kind == ReplaceErrorKind::NotInserted) {
        return fail(replaced.error().message());
      }
      const std::string written = replaced.error().new_node_id;
      if (auto back = vault.get_node(written); back && back->has_value()) index.add(**back);
      out.kind = Kind::NotSuperseded;
      out.new_node_id = written;
      out.error = replaced.error().cause.message();
      return out;
    }
    new_id = std::move(*replaced);
  }
  if (auto back = vault.get_node(new_id); back && back->has_value()) index.add(**back);
  out.new_node_id = new_id;
  if (!revise) {
    out.kind = Kind::Inserted;
    return out;
  }
  for (const std::string& id : plan->supersede) {
    auto retired = adapter.supersede_linked(id, "superseded", reason, subject_ref, new_id);
    if (retired && *retired) out.superseded.push_back(id);
  }
  out.kind = Kind::Revised;
  return out;
}

}  // namespace

std::vector<SummaryRevision> revise_daily_summaries(
    const adapter::VaultCoreAdapter& adapter, const std::vector<SummaryRevisionRequest>& requests,
    DayIndex& index, std::string_view subject_ref, std::string_view reason,
    const VersionCheck& retired_by_system) {
  std::vector<SummaryRevision> out;
  out.reserve(requests.size());
  for (const SummaryRevisionRequest& request : requests) {
    out.push_back(revise_one(adapter, request, index, subject_ref, reason, retired_by_system));
  }
  return out;
}

}  // namespace qm_vault::rollup
