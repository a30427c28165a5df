// The longitudinal registry: the projection of node and edge lists into the
// registry document, and the read of those lists from an open vault.
#include "qm_vault/longitudinal.h"

#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/log.h"
#include "qm_base/unicode.h"
#include "qm_domain/clinical_time.h"
#include "qm_vault/adapter.h"
#include "qm_vault/edge_resolve.h"

namespace qm_vault::longitudinal {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultResult;

constexpr std::uint64_t kVaultNodeLimit = 100000;

struct InputNode {
  std::string node_id;
  std::string node_type;
  std::string node_class;
  std::string ring;
  std::string status;
  std::string payload_json;
  std::optional<std::string> source_kind;
  std::int64_t created_at = 0;
};

struct InputEdge {
  std::string from;
  std::string to;
  std::string type;
};

// A text member: absent gives "", another type is refused.
bool read_text(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<std::string> read_nodes(std::string_view text, std::vector<InputNode>& out) {
  auto parsed = qm_base::parse_json(text);
  if (!parsed) return parsed.error().message();
  if (!parsed->is_array()) return std::string("expected a sequence");
  std::size_t index = 0;
  for (const Json& element : *parsed) {
    const std::string where = "element " + std::to_string(index++);
    if (!element.is_object()) return where + ": expected a node object";
    InputNode node;
    auto id = element.find("node_id");
    if (id == element.end()) return where + ": missing field `node_id`";
    if (!id->is_string()) return where + ": `node_id` is not a text";
    node.node_id = id->get<std::string>();
    for (auto [key, field] :
         {std::pair{"node_type", &node.node_type}, std::pair{"node_class", &node.node_class},
          std::pair{"ring", &node.ring}, std::pair{"status", &node.status},
          std::pair{"payload_json", &node.payload_json}}) {
      if (!read_text(element, key, *field)) return where + ": `" + key + "` is not a text";
    }
    if (auto sk = element.find("source_kind"); sk != element.end() && !sk->is_null()) {
      if (!sk->is_string()) return where + ": `source_kind` is not a text";
      node.source_kind = sk->get<std::string>();
    }
    if (auto at = element.find("created_at"); at != element.end()) {
      if (!at->is_number_integer()) return where + ": `created_at` is not an integer";
      if (at->is_number_unsigned() && at->get<std::uint64_t>() > INT64_MAX) {
        return where + ": `created_at` out of range";
      }
      node.created_at = at->get<std::int64_t>();
    }
    out.push_back(std::move(node));
  }
  return std::nullopt;
}

std::vector<InputEdge> read_edges(std::string_view text) {
  auto parsed = qm_base::parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<InputEdge> edges;
  for (const Json& element : *parsed) {
    if (!element.is_object()) return {};
    InputEdge edge;
    if (!read_text(element, "from_node_id", edge.from) ||
        !read_text(element, "to_node_id", edge.to) || !read_text(element, "edge_type", edge.type)) {
      return {};
    }
    edges.push_back(std::move(edge));
  }
  return edges;
}

const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const Json* at_path(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* at = &v;
  for (std::string_view key : keys) {
    at = member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::optional<std::string> string_at(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* at = at_path(v, keys);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

Json string_or(const Json& v, std::initializer_list<std::string_view> keys, Json fallback) {
  if (auto s = string_at(v, keys)) return Json(*s);
  return fallback;
}

// "/time/<name>" decides when it exists; else the top-level key.
std::optional<std::string> time_lookup(const Json& payload, std::string_view name) {
  const Json* time = member(payload, "time");
  const Json* value = time != nullptr ? member(*time, name) : nullptr;
  if (value == nullptr) value = member(payload, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

Json time_or_null(const Json& payload, std::string_view name) {
  if (auto t = time_lookup(payload, name)) return Json(*t);
  return Json(nullptr);
}

std::optional<std::string> event_time(const Json& payload) {
  for (std::string_view name : {"effective_start", "observed_at", "event_time", "recorded_time",
                                "asserted_time", "start_time"}) {
    if (auto t = time_lookup(payload, name)) return t;
  }
  return std::nullopt;
}

bool is_blank(std::string_view s) { return qm_base::trim_white_space(s).empty(); }

std::string label_of(const Json& payload, const InputNode& node) {
  if (auto s = string_at(payload, {"label"})) return *s;
  if (auto s = string_at(payload, {"statement", "text"})) return *s;
  if (!is_blank(node.node_type)) return node.node_type;
  return "node";
}

std::string normalised_ring(std::string_view ring) {
  std::string r = qm_base::ascii_upper(qm_base::trim_white_space(ring));
  if (r == "1" || r == "3" || r == "4") return "R" + r;
  if (r == "R1" || r == "R2" || r == "R3" || r == "R4") return r;
  return "R2";
}

std::string provenance_level(const InputNode& node) {
  if (qm_base::eq_ignore_ascii_case(node.status, "derived")) return "Derived";
  const std::string kind = qm_base::to_lower(node.source_kind.value_or(""));
  if (kind == "lab" || kind == "ehr" || kind == "fhir" || kind == "clinician") return "Clinical";
  if (kind == "device" || kind == "sensor" || kind == "wearable") return "Verified";
  if (kind == "model" || kind == "system" || kind == "derived") return "Derived";
  return "Reported";
}

Json array_or_empty(const Json* value) {
  return value != nullptr && value->is_array() ? *value : Json::array();
}

Json node_type_or_other(const InputNode& node) {
  return Json(is_blank(node.node_type) ? std::string("other") : node.node_type);
}

Json node_entry(const InputNode& node, const Json& payload) {
  Json e = Json::object();
  e["id"] = node.node_id;
  e["ring"] = normalised_ring(node.ring);
  e["status"] = is_blank(node.status) ? std::string("active") : node.status;
  e["subject_ref"] = string_at(payload, {"subject_ref"}).value_or("");
  e["provenance_level"] = provenance_level(node);
  e["authority"] = Json::object({{"source_kind", node.source_kind.value_or("unknown")}});
  e["extensions"] = Json::object();
  e["node_class"] = node.node_class;
  if (node.node_class == "Claim") {
    e["claim_kind"] = string_or(payload, {"claim_kind"}, "other");
    const Json* value = at_path(payload, {"statement", "value"});
    e["statement"] = Json::object({
        {"text", string_or(payload, {"statement", "text"}, "")},
        {"codings", array_or_empty(at_path(payload, {"statement", "codings"}))},
        {"value", value != nullptr ? *value : Json(nullptr)},
        {"unit", string_or(payload, {"statement", "units"}, nullptr)},
        {"polarity", string_or(payload, {"statement", "polarity"}, "unknown")},
    });
    e["time"] = Json::object({{"effective_start", time_or_null(payload, "effective_start")},
                              {"recorded_time", time_or_null(payload, "recorded_time")},
                              {"asserted_time", time_or_null(payload, "asserted_time")}});
  } else if (node.node_class == "Event") {
    e["node_type"] = node_type_or_other(node);
    e["label"] = label_of(payload, node);
    Json start = time_or_null(payload, "start_time");
    if (start.is_null()) start = time_or_null(payload, "effective_start");
    e["time"] =
        Json::object({{"start_time", start}, {"end_time", time_or_null(payload, "end_time")}});
    e["codings"] = array_or_empty(member(payload, "codings"));
  } else {
    e["node_type"] = node_type_or_other(node);
    e["observed_at"] = event_time(payload).value_or("");
    e["label"] = label_of(payload, node);
    const Json* numeric = at_path(payload, {"value", "numeric"});
    if (numeric == nullptr) numeric = member(payload, "value");
    const Json* unit = at_path(payload, {"value", "unit"});
    if (unit == nullptr) unit = member(payload, "units");
    Json text = string_or(payload, {"value", "text"}, nullptr);
    if (text.is_null()) text = string_or(payload, {"value"}, nullptr);
    e["value"] = Json::object({
        {"numeric",
         numeric != nullptr && numeric->is_number() ? Json(numeric->get<double>()) : Json(nullptr)},
        {"unit", unit != nullptr && unit->is_string() ? *unit : Json(nullptr)},
        {"text", text},
    });
    e["codings"] = array_or_empty(member(payload, "codings"));
  }
  return e;
}

Json citation(const InputNode& node, const Json& payload) {
  Json observed;
  if (auto t = event_time(payload)) {
    observed = *t;
  } else if (auto ct = qm_domain::clinical_time::clinical_time_of_payload(payload)) {
    observed = ct->date;
  } else {
    observed = "undated";
  }
  Json quote = string_or(payload, {"provenance", "0", "quote"}, nullptr);
  if (quote.is_null()) quote = string_or(payload, {"statement", "text"}, nullptr);
  return Json::object(
      {{"nodeId", node.node_id},
       {"label", label_of(payload, node)},
       {"observedAt", observed},
       {"sourceKind", node.source_kind.value_or("unknown")},
       {"quote", quote},
       {"source", string_or(payload, {"provenance", "0", "source_system"}, nullptr)}});
}

Json provenance_record(const InputNode& node, const Json& payload) {
  Json produced_at;
  if (auto t = event_time(payload)) {
    produced_at = *t;
  } else {
    produced_at = "@" + std::to_string(node.created_at);
  }
  Json source_system = string_or(payload, {"source", "source_system"}, nullptr);
  if (source_system.is_null()) source_system = node.source_kind.value_or("unknown");
  return Json::object({
      {"id", node.node_id},
      {"node_class", "Audit"},
      {"ring", normalised_ring(node.ring)},
      {"produced_at", produced_at},
      {"producer", Json::object({{"producer_kind",
                                  string_or(payload, {"producer", "producer_kind"}, "system")}})},
      {"method",
       Json::object({{"method_kind", string_or(payload, {"method", "method_kind"}, "ingest")}})},
      {"source", Json::object({{"source_system", source_system},
                               {"source_record_id",
                                string_or(payload, {"source", "source_record_id"}, nullptr)}})},
  });
}

Json collection(const InputNode& node, const Json& payload, const std::vector<InputEdge>& edges) {
  static constexpr std::array<std::string_view, 6> kMemberEdges = {
      "indexes", "Indexes", "contains", "Contains", "MemberOf", "member_of"};
  std::vector<std::string> members;
  if (const Json* indexes = member(payload, "indexes"); indexes != nullptr && indexes->is_array()) {
    for (const Json& id : *indexes) {
      if (id.is_string()) members.push_back(id.get<std::string>());
    }
  }
  for (const InputEdge& edge : edges) {
    if (edge.from != node.node_id) continue;
    if (std::find(kMemberEdges.begin(), kMemberEdges.end(), edge.type) == kMemberEdges.end()) {
      continue;
    }
    if (std::find(members.begin(), members.end(), edge.to) == members.end()) {
      members.push_back(edge.to);
    }
  }
  std::string label =
      string_at(payload, {"label"})
          .value_or(is_blank(node.node_type) ? std::string("Thread") : node.node_type);
  const Json* keys = member(payload, "keys");
  Json start = time_or_null(payload, "start");
  if (start.is_null()) start = time_or_null(payload, "effective_start");
  return Json::object({
      {"id", node.node_id},
      {"node_class", "Collection"},
      {"collection_kind", string_or(payload, {"collection_kind"}, "topic")},
      {"label", label},
      {"keys", keys != nullptr ? *keys : Json::object()},
      {"time_range", Json::object({{"start", start}, {"end", time_or_null(payload, "end")}})},
      {"indexes", members},
  });
}

// Internal kinds no reader is shown: the vault record holding the Primora
// restore secret and the attention-mark and device-build artifacts.
bool hidden_from_readers(const DecryptedNode& node) {
  if (node.node_type == "PrimoraRestoreSecret") return true;
  return node.node_type == "DerivedArtifact" &&
         (node.source_kind == "attention_mark" || node.source_kind == "device_build");
}

// A device's hourly samples: kept for the day views, too many and too fine for
// a record listing.
bool is_hourly_series(const Json& payload) {
  const Json* series = qm_base::json_pointer(payload, "/extensions/series");
  const Json* granularity = qm_base::get_member(payload, "granularity");
  return series != nullptr && *series == "hourly" && granularity != nullptr &&
         *granularity == "sampled_series";
}

Json input_node(const DecryptedNode& node) {
  return Json::object({
      {"node_id", node.node_id},
      {"node_type", node.node_type},
      {"node_class", node.node_class},
      {"ring", node.ring},
      {"status", node.status},
      {"payload_json", qm_base::json_text(node.payload)},
      {"source_kind", node.source_kind ? Json(*node.source_kind) : Json(nullptr)},
      {"created_at", node.created_at},
  });
}

bool is_collection(const DecryptedNode& node) {
  return node.node_class == "Collection" || node.node_type == "Collection";
}

VaultResult<std::string> read_and_project(const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery query;
  query.limit = kVaultNodeLimit;
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, adapter.query_nodes_union(query));
  Json node_list = Json::array();
  std::vector<std::string> collections;
  for (const DecryptedNode& node : nodes) {
    if (hidden_from_readers(node) || is_hourly_series(node.payload)) continue;
    node_list.push_back(input_node(node));
    if (is_collection(node)) collections.push_back(node.node_id);
  }

  // Members point at their current version, so a collection lists what the
  // record holds now rather than a replaced entry.
  edge_resolve::EdgeResolver resolver(adapter);
  Json edge_list = Json::array();
  std::set<std::tuple<std::string, std::string, std::string>> added;
  for (const std::string& collection_id : collections) {
    QM_TRY_ASSIGN(const qm_vault_core::VaultTraversal walk,
                  adapter.vault()->traverse_edges(collection_id, 1));
    for (const qm_vault_core::EdgeRecord& edge : walk.edges) {
      if (edge.from_node_id != collection_id) continue;
      QM_TRY_ASSIGN(const std::optional<std::string> current, resolver.resolve(edge.to_node_id));
      if (!current) continue;
      if (!added.emplace(collection_id, *current, edge.edge_type).second) continue;
      edge_list.push_back(Json::object({{"from_node_id", collection_id},
                                        {"to_node_id", *current},
                                        {"edge_type", edge.edge_type}}));
    }
  }
  return project_longitudinal_registry(qm_base::json_text(node_list), qm_base::json_text(edge_list),
                                       LongitudinalOptions{});
}

}  // namespace

std::string_view empty_registry_document() {
  return R"({"registry":{"model":"NQM","contract":"nqm/registry-v1","subject":"","counts":{"nodes":0,"provenance_records":0,"collections":0,"citations":0},"nodes":[],"provenance_records":[],"collections":[],"citations":[]},"analysis":{}})";
}

qm_vault_core::VaultResult<std::string> project_longitudinal_registry(
    std::string_view nodes_json, std::string_view edges_json, const LongitudinalOptions& options) {
  std::vector<InputNode> nodes;
  if (auto problem = read_nodes(nodes_json, nodes)) {
    return tl::make_unexpected(
        VaultError::invalid_input("nodes payload not a node array: " + *problem));
  }
  const std::vector<InputEdge> edges = read_edges(edges_json);

  std::string subject;
  Json entries = Json::array();
  Json provenance = Json::array();
  Json collections = Json::array();
  Json citations = Json::array();
  for (const InputNode& node : nodes) {
    Json payload;
    if (!is_blank(node.payload_json)) {
      if (auto parsed = qm_base::parse_json(node.payload_json)) payload = std::move(*parsed);
    }
    if (subject.empty()) {
      if (auto s = string_at(payload, {"subject_ref"}); s && !s->empty()) subject = *s;
    }
    const std::string& cls = node.node_class;
    if (cls == "Claim" || cls == "Event" || cls == "Signal") {
      entries.push_back(node_entry(node, payload));
      citations.push_back(citation(node, payload));
    } else if (cls == "Audit" || cls == "Provenance") {
      provenance.push_back(provenance_record(node, payload));
    } else if (cls == "Collection" || node.node_type == "Collection") {
      collections.push_back(collection(node, payload, edges));
    }
  }
  Json registry = Json::object();
  registry["model"] = options.model;
  registry["contract"] = options.contract;
  registry["subject"] = subject;
  registry["counts"] = Json::object({{"nodes", entries.size()},
                                     {"provenance_records", provenance.size()},
                                     {"collections", collections.size()},
                                     {"citations", citations.size()}});
  registry["nodes"] = std::move(entries);
  registry["provenance_records"] = std::move(provenance);
  registry["collections"] = std::move(collections);
  registry["citations"] = std::move(citations);
  const Json doc = Json::object({{"registry", std::move(registry)}, {"analysis", Json::object()}});
  return qm_base::json_text(doc);
}

std::string project_vault_registry(const adapter::VaultCoreAdapter& adapter) {
  auto document = read_and_project(adapter);
  if (document) return std::move(*document);
  // The code only: a detail may quote what the store or a payload held.
  qm_base::log_warn("vault/longitudinal", "registry not projected: {}", document.error().code());
  return std::string(empty_registry_document());
}

}  // namespace qm_vault::longitudinal
