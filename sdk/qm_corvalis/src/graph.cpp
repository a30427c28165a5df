// Reading graph records from JSON values: the declared field tables do the
// work; the reason for a refusal stays inside.
#include "qm_corvalis/graph.h"

namespace qm_corvalis {

std::optional<Node> Node::from_value(const qm_base::Json& value) {
  auto node = qm_base::read_json_value<Node>(value);
  if (!node) return std::nullopt;
  return std::move(*node);
}

std::optional<Edge> Edge::from_value(const qm_base::Json& value) {
  auto edge = qm_base::read_json_value<Edge>(value);
  if (!edge) return std::nullopt;
  return std::move(*edge);
}

}  // namespace qm_corvalis
