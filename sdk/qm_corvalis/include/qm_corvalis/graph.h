// The plain graph records in which normalised health data leaves ingestion:
// a `Node` (one fact with its JSON payload and metadata) and an `Edge` (a
// typed link between two nodes). The core interface commits them to the
// vault; here they are only read and written.
//
// Both records read from a JSON object (by member name) or an array (by
// position, in field order) with the strict record reader: unknown members
// are skipped, a repeated or missing required member and a value of the
// wrong JSON kind are refused.
//
// Thread safety: plain values.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "qm_base/json.h"
#include "qm_base/record.h"

namespace qm_corvalis {

// Metadata and properties: member name to JSON value. Callers must not rely
// on the order of entries.
using JsonMap = std::map<std::string, qm_base::Json>;

struct Node {
  std::string node_id;
  std::string node_type;
  std::optional<std::string> subtype;
  qm_base::Json payload;
  // RFC 3339 as the ingestion writers make it; reading does not check it.
  std::string created_at;
  std::optional<std::string> updated_at;
  JsonMap metadata;

  // The node held by `value`, or none when it breaks the reading rules. The
  // reader's reason is dropped; `value` is not changed.
  static std::optional<Node> from_value(const qm_base::Json& value);

  friend bool operator==(const Node&, const Node&) = default;
};

struct Edge {
  std::string edge_id;
  std::string edge_type;
  std::string source_id;
  std::string target_id;
  JsonMap properties;
  std::string created_at;

  // As Node::from_value, for an edge.
  static std::optional<Edge> from_value(const qm_base::Json& value);

  friend bool operator==(const Edge&, const Edge&) = default;
};

}  // namespace qm_corvalis

template <>
struct qm_base::RecordFields<qm_corvalis::Node> {
  using R = qm_corvalis::Node;
  static constexpr std::string_view name = "Node";
  static inline const auto fields = std::tuple{
      qm_base::required("node_id", &R::node_id),
      qm_base::required("node_type", &R::node_type),
      qm_base::optional(
          "subtype", &R::subtype,
          qm_base::OptionalRules{qm_base::WriteAbsent::kNull, qm_base::ShortArray::kError}),
      qm_base::required("payload", &R::payload),
      qm_base::required("created_at", &R::created_at),
      qm_base::optional(
          "updated_at", &R::updated_at,
          qm_base::OptionalRules{qm_base::WriteAbsent::kNull, qm_base::ShortArray::kError}),
      qm_base::required("metadata", &R::metadata),
  };
};

template <>
struct qm_base::RecordFields<qm_corvalis::Edge> {
  using R = qm_corvalis::Edge;
  static constexpr std::string_view name = "Edge";
  static inline const auto fields = std::tuple{
      qm_base::required("edge_id", &R::edge_id),
      qm_base::required("edge_type", &R::edge_type),
      qm_base::required("source_id", &R::source_id),
      qm_base::required("target_id", &R::target_id),
      qm_base::required("properties", &R::properties),
      qm_base::required("created_at", &R::created_at),
  };
};
