// The FHIR sync run.
#include "qm_ingestion/pipeline.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "qm_base/digest.h"
#include "qm_ingestion/canonical.h"
#include "qm_ingestion/fhir_dispatch.h"

namespace qm_ingestion {
namespace pipeline_detail {
namespace {

using qm_base::Json;

std::string quoted_list(const std::vector<std::string>& types) {
  std::string out = "[";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : types[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

std::string batch_hash(std::string_view type, std::size_t count, std::uint64_t page_index) {
  return qm_base::sha256_hex(std::string(type) + "|" + std::to_string(count) + "|" +
                             std::to_string(page_index));
}

std::string counts_hash(const SyncRunResult& result) {
  return qm_base::sha256_hex("fetched:" + std::to_string(result.resources_fetched) +
                             "|stored:" + std::to_string(result.resources_stored) +
                             "|dupes:" + std::to_string(result.duplicates_skipped));
}

// The keys met in this run, in order; they reach the store only with the
// completion event.
class PendingKeys {
 public:
  bool contains(const std::string& key) const { return seen_.count(key) != 0; }
  void add(std::string key) {
    if (seen_.insert(key).second) order_.push_back(std::move(key));
  }
  void commit(DedupStore& store) {
    for (std::string& key : order_) store.insert(std::move(key));
  }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> order_;
};

}  // namespace

std::string window_hash(const SyncRunConfig& config) {
  return qm_base::sha256_hex(config.issuer_id + "|" + std::string(display(config.mode)) + "|" +
                             quoted_list(config.resource_types));
}

IngestionResult<SyncRunResult> run_sync(const SyncRunConfig& config, FhirFetchBackend& fetch,
                                        DedupStore& dedup, const AppendEvent& append,
                                        const qm_base::Clock& clock) {
  SyncRunResult result;
  QM_TRY(append(qm_audit_ledger::SyncRunStarted{config.issuer_id, std::string(display(config.mode)),
                                                window_hash(config)}));

  std::optional<std::string> since;
  if (config.mode == SyncMode::Refresh) {
    const std::string now = rfc3339_utc(clock.now());
    const std::string delta = compute_delta_since(now, config.delta_overlap_days).value_or(now);
    since = clamp_to_lookback_window(delta, config.lookback_days, clock);
  }
  const std::string& subject = config.subject_ref.empty() ? config.patient_id : config.subject_ref;

  PendingKeys pending;
  for (const std::string& type : config.resource_types) {
    auto pages = fetch.fetch_resource_type(type, config.patient_id, since);
    if (!pages) {
      result.status = SyncStatus::Partial;
      result.errors.push_back({type, pages.error().message()});
      continue;
    }
    for (const FetchPage& page : *pages) {
      const std::size_t count = page.resources.size();
      auto recorded = append(qm_audit_ledger::ResourceBatchFetched{
          type, count, batch_hash(type, count, page.page_index)});
      if (!recorded) {
        result.status = SyncStatus::Partial;
        result.errors.push_back({type, recorded.error().message()});
        break;
      }
      result.resources_fetched += count;
      std::uint64_t stored = 0;
      for (const Json& resource : page.resources) {
        const std::string id(qm_base::get_str(resource, "id").value_or("unknown"));
        const Json* meta = qm_base::get_member(resource, "meta");
        const std::string last_updated(meta ? qm_base::get_str(*meta, "lastUpdated").value_or("")
                                            : "");
        std::string key = compute_fhir_dedup_key(config.issuer_id, type, id, last_updated);
        if (dedup.contains(key) || pending.contains(key)) {
          ++result.duplicates_skipped;
          continue;
        }
        auto node = normalize_resource_explained(config.issuer_id, subject, type, resource);
        pending.add(std::move(key));
        if (!node) {
          ++result.provenance_filtered;
          result.refused.push_back({type, id, node.error().message()});
          continue;
        }
        result.nodes.push_back(node->to_qm_node(clock));
        ++stored;
      }
      result.resources_stored += stored;
      result.resource_counts[type] += stored;
    }
  }

  QM_TRY(append(
      qm_audit_ledger::SyncRunCompleted{std::string(display(result.status)), counts_hash(result)}));
  pending.commit(dedup);
  return result;
}

}  // namespace pipeline_detail

IngestionResult<OfflinePipeline> offline_defaults(const qm_base::Clock& clock) {
  return OfflinePipeline::open(qm_audit_ledger::InMemoryAuditStorage{}, InMemoryDedupStore{},
                               NullFhirFetch{}, NullControlPlaneClient{}, clock);
}

}  // namespace qm_ingestion
