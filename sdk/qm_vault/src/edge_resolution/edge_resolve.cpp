// The edge resolver; see edge_resolve.h.
//
// Only a ProvenanceRecord of class "Audit" whose payload says "retraction"
// counts as a retraction record: any node can carry such a payload, but only
// the store writes audit records, so a look-alike from elsewhere must not
// redirect a record to a replacement of its choosing.
#include "qm_vault/edge_resolve.h"

#include <algorithm>
#include <deque>
#include <set>
#include <span>
#include <tuple>
#include <unordered_set>

#include "qm_vault/history_events.h"
#include "qm_vault/patient.h"

namespace qm_vault::edge_resolve {

using qm_base::Json;
using qm_vault_core::EdgeRecord;
using qm_vault_core::NodeQuery;

namespace {

constexpr int kMaxNodeLoads = 64;
constexpr std::uint32_t kMaxRevisions = 256;
constexpr std::uint64_t kMaxPersonCorrections = 20000;
constexpr std::uint64_t kMaxRestorations = 1000;
constexpr std::uint64_t kMaxPersons = 256;
constexpr std::string_view kPersonStatusCorrection = "person_status_correction";

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_at(const Json& object, std::string_view key) {
  const Json* found = member(object, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> string_at(const Json& object, std::string_view outer,
                                     std::string_view key) {
  const Json* found = member(object, outer);
  return found == nullptr ? std::nullopt : string_at(*found, key);
}

bool is_retraction_record(const DecryptedNode& node) {
  return node.node_type == "ProvenanceRecord" && node.node_class == "Audit" &&
         string_at(node.payload, "record_kind") == "retraction";
}

// The DIDs a Person record is bound to, bindings first.
std::vector<std::string> dids_of(const DecryptedNode& node) {
  std::vector<std::string> dids;
  const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> forms[] = {
      {"identity_bindings", {"kind", "did"}}, {"identifiers", {"system", "value"}}};
  for (const auto& [list_key, keys] : forms) {
    const Json* list = member(node.payload, list_key);
    if (list == nullptr || !list->is_array()) continue;
    for (const Json& element : *list) {
      if (string_at(element, keys.first) != "did") continue;
      if (auto did = string_at(element, keys.second)) dids.push_back(std::move(*did));
    }
  }
  return dids;
}

}  // namespace

bool Resolution::engine_restated() const {
  for (const ResolutionStep step : steps) {
    if (step == ResolutionStep::RetractionReplacement ||
        step == ResolutionStep::RevisionSuccessor) {
      return true;
    }
  }
  return false;
}

bool is_replaced(std::string_view status) {
  return status == "corrected" || status == "superseded";
}

std::string revision_key(std::string_view revision_namespace, std::uint32_t revision) {
  return "prev1:" + std::string(revision_namespace) + ":" + std::to_string(revision);
}

void EdgeResolver::open_views() {
  if (views_open_) return;
  views_open_ = true;
  vault_view_ = adapter_->vault()->read_view();
  history_ = adapter_->history();
  if (history_) history_view_ = history_->read_view();
}

VaultResult<const std::optional<DecryptedNode>*> EdgeResolver::load(std::string_view node_id) {
  // Entries of the map stay where they are when it grows.
  const auto [entry, added] = node_cache_.try_emplace(std::string(node_id));
  if (!added) return &entry->second;
  open_views();
  auto fetched = [&]() -> VaultResult<std::optional<DecryptedNode>> {
    QM_TRY_ASSIGN(auto found, adapter_->vault()->get_node(node_id, vault_view_));
    if (!found && history_) {
      QM_TRY_ASSIGN(found, history_->get_in_view(node_id, overlay_, history_view_));
    }
    return found;
  }();
  if (!fetched) {
    node_cache_.erase(entry);  // nothing of a failed read stays
    return qm_base::make_unexpected(std::move(fetched).error());
  }
  entry->second = std::move(*fetched);
  return &entry->second;
}

VaultResult<std::optional<DecryptedNode>> EdgeResolver::node(std::string_view node_id) {
  QM_TRY_ASSIGN(const auto* loaded, load(node_id));
  return *loaded;
}

VaultResult<std::optional<Resolution>> EdgeResolver::resolve_full(std::string_view node_id) {
  std::string current(node_id);
  std::vector<ResolutionStep> steps;
  std::vector<std::pair<std::string, std::size_t>> trail;
  // At most kMaxNodeLoads ids: a list is cheaper than a hash set here.
  std::vector<std::string> visited;
  std::optional<Resolution> result;
  // Whether the walk itself left an answer for the asked id in the cache.
  bool start_cached = false;
  for (int hop = 1; hop <= kMaxNodeLoads; ++hop) {
    if (const auto cached = resolution_cache_.find(current); cached != resolution_cache_.end()) {
      start_cached = start_cached || hop == 1;
      if (cached->second) {
        Resolution joined{cached->second->current_id, steps};
        joined.steps.insert(joined.steps.end(), cached->second->steps.begin(),
                            cached->second->steps.end());
        result = std::move(joined);
      }
      break;
    }
    if (std::find(visited.begin(), visited.end(), current) != visited.end()) break;  // a cycle
    visited.push_back(current);
    QM_TRY_ASSIGN(const auto* loaded_entry, load(current));
    const std::optional<DecryptedNode>& loaded = *loaded_entry;
    if (!loaded) break;
    if (!is_replaced(loaded->status)) {
      start_cached = start_cached || hop == 1;
      resolution_cache_.insert_or_assign(current, Resolution{current, {}});
      result = Resolution{std::move(current), std::move(steps)};
      break;
    }
    // A copy: the successor rules may replace cache entries.
    const DecryptedNode record = *loaded;
    QM_TRY_ASSIGN(auto next, successor(record));
    if (!next) break;
    trail.emplace_back(current, steps.size());
    steps.push_back(next->second);
    current = std::move(next->first);
  }
  for (const auto& [id, taken] : trail) {
    if (!result) {
      resolution_cache_[id] = std::nullopt;
      continue;
    }
    const auto from = result->steps.begin() + static_cast<std::ptrdiff_t>(taken);
    resolution_cache_[id] = Resolution{result->current_id, {from, result->steps.end()}};
  }
  // The trail starts at the asked id.
  if (!start_cached && trail.empty()) resolution_cache_.try_emplace(std::string(node_id), result);
  return result;
}

VaultResult<std::optional<std::string>> EdgeResolver::resolve(std::string_view node_id) {
  QM_TRY_ASSIGN(auto resolution, resolve_full(node_id));
  if (!resolution) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(resolution->current_id));
}

VaultResult<std::optional<DecryptedNode>> EdgeResolver::resolve_node(std::string_view node_id) {
  QM_TRY_ASSIGN(const auto current, resolve(node_id));
  if (!current) return std::optional<DecryptedNode>{};
  return node(*current);
}

VaultResult<std::optional<DecryptedNode>> EdgeResolver::resolve_active_node(
    std::string_view node_id) {
  QM_TRY_ASSIGN(auto current, resolve_node(node_id));
  if (current && current->status != "active") current.reset();
  return current;
}

VaultResult<EdgeResolver::Successor> EdgeResolver::successor(const DecryptedNode& record) {
  if (const auto cached = successor_cache_.find(record.node_id); cached != successor_cache_.end()) {
    return cached->second;
  }
  Successor answer;
  QM_TRY_ASSIGN(auto retraction, by_retraction(record));
  answer = std::move(retraction.first);
  if (!answer && !retraction.second) {
    QM_TRY_ASSIGN(answer, by_person_correction(record));
  }
  if (!answer) {
    QM_TRY_ASSIGN(answer, by_revision(record));
  }
  if (!answer) {
    QM_TRY_ASSIGN(answer, by_identity(record));
  }
  if (!answer) {
    QM_TRY_ASSIGN(answer, by_counterpart(record));
  }
  successor_cache_[record.node_id] = answer;
  return answer;
}

VaultResult<std::pair<EdgeResolver::Successor, bool>> EdgeResolver::by_retraction(
    const DecryptedNode& record) {
  auto& vault = *adapter_->vault();
  open_views();
  QM_TRY_ASSIGN(const auto edges,
                vault.edges_into(record.node_id, qm_vault_core::EdgeType::Revokes, vault_view_));
  std::optional<DecryptedNode> retraction;
  for (const EdgeRecord& edge : edges) {
    QM_TRY_ASSIGN(auto from, vault.get_node(edge.from_node_id, vault_view_));
    if (from && is_retraction_record(*from)) {
      retraction = std::move(from);
      break;
    }
  }
  if (!retraction) return std::pair{Successor{}, false};
  const auto reason = string_at(retraction->payload, "reason");
  const bool by_person = reason == kPersonStatusCorrection;
  if (auto replaced_by = string_at(retraction->payload, "replaced_by");
      replaced_by && *replaced_by != record.node_id) {
    return std::pair{Successor{std::pair{std::move(*replaced_by),
                                         by_person ? ResolutionStep::PersonStatusCorrection
                                                   : ResolutionStep::RetractionReplacement}},
                     false};
  }
  return std::pair{Successor{}, reason.has_value() && !by_person};
}

VaultResult<EdgeResolver::Successor> EdgeResolver::by_person_correction(
    const DecryptedNode& record) {
  if (!person_correction_index_) {
    NodeQuery query;
    query.source_kind = "PERSON";
    query.include_inactive = true;
    query.limit = kMaxPersonCorrections;
    QM_TRY_ASSIGN(auto nodes, adapter_->query_nodes_union(query));
    std::unordered_map<std::string, std::vector<DecryptedNode>> index;
    for (auto& node : nodes) {
      auto key = string_at(node.payload, "extensions", "revises");
      if (!key) {
        const Json* extensions = member(node.payload, "extensions");
        if (extensions != nullptr)
          key = string_at(*extensions, "person_correction", "original_ref");
      }
      if (!key || key->empty() || *key == node.node_id) continue;
      index[*key].push_back(std::move(node));
    }
    person_correction_index_ = std::move(index);
  }
  const auto found = person_correction_index_->find(record.node_id);
  if (found == person_correction_index_->end() || found->second.empty()) return Successor{};
  const auto& candidates = found->second;
  const DecryptedNode* best = nullptr;
  for (const auto& candidate : candidates) {  // the earliest active correction
    if (candidate.status != "active") continue;
    if (best == nullptr || std::tie(candidate.created_at, candidate.node_id) <
                               std::tie(best->created_at, best->node_id)) {
      best = &candidate;
    }
  }
  if (best == nullptr) {
    for (const auto& candidate : candidates) {  // else the latest of any status
      if (best == nullptr || std::tie(candidate.created_at, candidate.node_id) >=
                                 std::tie(best->created_at, best->node_id)) {
        best = &candidate;
      }
    }
  }
  return Successor{std::pair{best->node_id, ResolutionStep::PersonStatusCorrection}};
}

VaultResult<std::vector<std::string>> EdgeResolver::chain_versions(
    const std::string& revision_namespace) {
  std::vector<std::string> versions;
  QM_TRY_ASSIGN(auto base, adapter_->get_node_by_dedup_key_union(revision_namespace));
  if (!base) return versions;
  versions.push_back(base->node_id);
  node_cache_[base->node_id] = std::move(base);
  for (std::uint32_t r = 1; r <= kMaxRevisions; ++r) {
    QM_TRY_ASSIGN(auto version,
                  adapter_->get_node_by_dedup_key_union(revision_key(revision_namespace, r)));
    if (!version) break;
    versions.push_back(version->node_id);
    node_cache_[version->node_id] = std::move(version);
  }
  return versions;
}

VaultResult<EdgeResolver::Successor> EdgeResolver::by_revision(const DecryptedNode& record) {
  const auto first = string_at(record.payload, "id");
  if (!first) return Successor{};
  std::vector<std::string> work{*first};
  bool restorations_consulted = false;
  for (std::size_t i = 0;; ++i) {
    if (i == work.size()) {
      if (restorations_consulted) break;
      restorations_consulted = true;
      if (!restored_identity_index_) {
        NodeQuery query;
        query.node_type = "ProvenanceRecord";
        query.source_kind = "PRIMORA";
        query.include_inactive = true;
        query.limit = kMaxRestorations;
        QM_TRY_ASSIGN(const auto nodes, adapter_->vault()->query_nodes(query));
        std::unordered_map<std::string, std::vector<std::string>> index;
        for (const auto& node : nodes) {
          if (string_at(node.payload, "kind") != "primora_date_restoration") continue;
          const Json* restored = member(node.payload, "restored");
          if (restored == nullptr || !restored->is_object()) continue;
          for (const auto& [entry_key, value] : restored->items()) {  // keys in byte order
            const auto identity = string_at(value, "restored_identity_key");
            if (!identity) continue;
            auto& keys = index["gk1:" + *identity];
            if (std::find(keys.begin(), keys.end(), entry_key) == keys.end()) {
              keys.push_back(entry_key);
            }
          }
        }
        restored_identity_index_ = std::move(index);
      }
      const auto listed = restored_identity_index_->find(*first);
      if (listed != restored_identity_index_->end()) {
        work.insert(work.end(), listed->second.begin(), listed->second.end());
      }
      if (i == work.size()) break;
    }
    QM_TRY_ASSIGN(const auto versions, chain_versions(work[i]));
    for (std::size_t v = 0; v < versions.size(); ++v) {
      if (versions[v] != record.node_id) continue;
      if (v + 1 < versions.size()) {
        return Successor{std::pair{versions[v + 1], ResolutionStep::RevisionSuccessor}};
      }
      return Successor{};  // the last revision: the chain has nothing newer
    }
    if (record.dedup_key) {
      for (const auto& id : versions) {
        const auto& version = node_cache_[id];
        if (version && version->dedup_key == record.dedup_key) {
          return Successor{std::pair{id, ResolutionStep::SharedDedupKey}};
        }
      }
    }
  }
  return Successor{};
}

VaultResult<EdgeResolver::Successor> EdgeResolver::by_identity(const DecryptedNode& record) {
  if (record.node_type != "Person" || !patient::is_patient(record)) return Successor{};
  if (!person_nodes_) {
    NodeQuery query;
    query.node_type = "Person";
    query.limit = kMaxPersons;
    QM_TRY_ASSIGN(person_nodes_, adapter_->vault()->query_nodes(query));
  }
  const std::span<const DecryptedNode> persons(*person_nodes_);
  const auto dids = dids_of(record);
  std::optional<patient::Best> best;
  for (const auto& person : persons) {  // bound to one of the record's DIDs
    bool bound = false;
    for (const auto& did : dids) bound = bound || patient::is_bound_to(person, did);
    if (!bound) continue;
    const auto rank = patient::recency(person);
    if (!best || rank >= best->rank) best = patient::Best{rank, &person};
  }
  for (int tier = 0; !best && tier < 2; ++tier) {
    for (std::size_t i = 0; i < persons.size(); ++i) {
      if (!patient::is_patient(persons[i])) continue;
      if (tier == 0 && !patient::has_did_binding(persons[i])) continue;
      const auto seed = patient::best_of(persons[i]);
      best = tier == 0 ? patient::pick_bound_patient(seed, persons.subspan(i + 1))
                       : patient::pick_patient(seed, persons.subspan(i + 1));
      break;
    }
  }
  if (!best || best->node->node_id == record.node_id) return Successor{};
  return Successor{std::pair{best->node->node_id, ResolutionStep::IdentityBinding}};
}

VaultResult<EdgeResolver::Successor> EdgeResolver::by_counterpart(const DecryptedNode& record) {
  auto& vault = *adapter_->vault();
  open_views();
  QM_TRY_ASSIGN(const auto in_vault, vault.get_node(record.node_id, vault_view_));
  if (in_vault) return Successor{};
  QM_TRY_ASSIGN(const auto counterparts,
                history_events::active_counterparts(vault, {record.node_id}));
  const auto found = counterparts.find(record.node_id);
  if (found == counterparts.end() || found->second == record.node_id) return Successor{};
  return Successor{std::pair{found->second, ResolutionStep::ActiveCounterpart}};
}

VaultResult<qm_vault_core::VaultTraversal> EdgeResolver::traverse_current(std::string_view start,
                                                                          std::uint32_t max_depth) {
  qm_vault_core::VaultTraversal result;
  result.root_node_id = std::string(start);
  QM_TRY_ASSIGN(const auto resolved, resolve_full(start));
  if (!resolved) return result;
  std::deque<std::pair<std::string, std::uint32_t>> queue;
  queue.emplace_back(resolved->current_id, 0);
  std::unordered_set<std::string> visited;
  std::set<std::tuple<std::string, std::string, std::string>> emitted;
  while (!queue.empty()) {
    auto [id, depth] = std::move(queue.front());
    queue.pop_front();
    if (depth > max_depth || !visited.insert(id).second) continue;
    QM_TRY_ASSIGN(auto loaded, node(id));
    if (loaded) result.nodes.push_back(std::move(*loaded));
    if (depth == max_depth) continue;
    QM_TRY_ASSIGN(auto hop, adapter_->traverse_union(id, 1));
    for (auto& reached : hop.nodes) {
      const std::string reached_id = reached.node_id;
      node_cache_.try_emplace(reached_id, std::move(reached));
    }
    // One edge per (far end, type): the latest asserted, the first of equals.
    std::vector<EdgeRecord> kept;
    std::unordered_map<std::string, std::size_t> group_of;
    for (auto& edge : hop.edges) {
      if (edge.from_node_id != id) continue;
      const std::string key = edge.to_node_id + '\n' + edge.edge_type;
      const auto [group, added] = group_of.try_emplace(key, kept.size());
      if (added) {
        kept.push_back(std::move(edge));
      } else if (edge.asserted_time && (!kept[group->second].asserted_time ||
                                        *edge.asserted_time > *kept[group->second].asserted_time)) {
        kept[group->second] = std::move(edge);
      }
    }
    for (auto& edge : kept) {
      std::string far;
      if (edge.edge_type == "revokes") {
        // What a record revokes is shown as it is, not as its successor.
        QM_TRY_ASSIGN(const auto target, node(edge.to_node_id));
        if (!target || is_replaced(target->status)) continue;
        far = target->node_id;
      } else {
        QM_TRY_ASSIGN(const auto far_resolution, resolve_full(edge.to_node_id));
        if (!far_resolution) continue;
        far = far_resolution->current_id;
      }
      if (far == id) continue;
      if (!emitted.emplace(id, far, edge.edge_type).second) continue;
      edge.to_node_id = far;
      if (!visited.contains(far)) queue.emplace_back(far, depth + 1);
      result.edges.push_back(std::move(edge));
    }
  }
  return result;
}

}  // namespace qm_vault::edge_resolve
