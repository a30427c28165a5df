// The person's own Person node; see patient.h.
//
// names_to_scrub reads the vault and the history store together: a name the
// person had only in records that moved into history must still be scrubbed.
#include "qm_vault/patient.h"

#include <limits>

#include "qm_base/unicode.h"
#include "qm_vault/adapter.h"

namespace qm_vault::patient {

using qm_base::Json;

namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool string_member_is(const Json& object, std::string_view key, std::string_view value) {
  const Json* found = member(object, key);
  return found != nullptr && found->is_string() && found->get_ref<const std::string&>() == value;
}

// Calls `visit` with each DID text of the node's bindings, in order; stops
// when it returns true.
template <class Visit>
bool any_did(const DecryptedNode& node, Visit visit) {
  const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> forms[] = {
      {"identity_bindings", {"kind", "did"}}, {"identifiers", {"system", "value"}}};
  for (const auto& [list_key, keys] : forms) {
    const Json* list = member(node.payload, list_key);
    if (list == nullptr || !list->is_array()) continue;
    for (const Json& element : *list) {
      if (!string_member_is(element, keys.first, "did")) continue;
      const Json* did = member(element, keys.second);
      if (did != nullptr && did->is_string() && visit(did->get_ref<const std::string&>())) {
        return true;
      }
    }
  }
  return false;
}

bool is_blank(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) {
    return qm_base::trim_white_space(value.get_ref<const std::string&>()).empty();
  }
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

template <class Qualifies>
Best pick(Best best, std::span<const DecryptedNode> rest, Qualifies qualifies) {
  for (const DecryptedNode& node : rest) {
    if (!is_patient(node) || !qualifies(node)) continue;
    const auto rank = recency(node);
    if (rank >= best.rank) best = Best{rank, &node};
  }
  return best;
}

// The first node of `nodes` that qualifies, and the best over those after it.
template <class Qualifies>
std::optional<Best> best_among(std::span<const DecryptedNode> nodes, Qualifies qualifies) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (is_patient(nodes[i]) && qualifies(nodes[i])) {
      return pick(best_of(nodes[i]), nodes.subspan(i + 1), qualifies);
    }
  }
  return std::nullopt;
}

void push_trimmed(std::vector<std::string>& names, const Json* value) {
  if (value == nullptr || !value->is_string()) return;
  const auto trimmed = qm_base::trim_white_space(value->get_ref<const std::string&>());
  if (!trimmed.empty()) names.emplace_back(trimmed);
}

void push_name_object(std::vector<std::string>& names, const Json& name) {
  if (!name.is_object()) return;
  push_trimmed(names, member(name, "text"));
  std::string given;
  if (const Json* g = member(name, "given"); g != nullptr) {
    if (g->is_string()) {
      given = g->get<std::string>();
    } else if (g->is_array()) {
      for (const Json& part : *g) {
        if (!part.is_string()) continue;
        if (!given.empty()) given += ' ';
        given += part.get_ref<const std::string&>();
      }
    }
  }
  std::string family;
  if (const Json* f = member(name, "family"); f != nullptr && f->is_string()) {
    family = f->get<std::string>();
  }
  const Json joined = given + " " + family;
  push_trimmed(names, &joined);
}

}  // namespace

bool is_patient(const DecryptedNode& node) {
  const Json* roles = member(node.payload, "roles");
  if (roles == nullptr || !roles->is_array()) return true;
  for (const Json& role : *roles) {
    if (role.is_string() && role.get_ref<const std::string&>() == "patient") return true;
  }
  return false;
}

bool has_did_binding(const DecryptedNode& node) {
  return any_did(node, [](const std::string&) { return true; });
}

bool is_bound_to(const DecryptedNode& node, std::string_view did) {
  return any_did(node, [did](const std::string& bound) { return bound == did; });
}

std::int64_t revision(const DecryptedNode& node) {
  const Json* extensions = member(node.payload, "extensions");
  const Json* value = extensions == nullptr ? nullptr : member(*extensions, "revision_ns");
  if (value == nullptr || !value->is_number_integer()) return 0;
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return 0;
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  return value->get<std::int64_t>();
}

std::pair<std::int64_t, std::int64_t> recency(const DecryptedNode& node) {
  return {node.created_at, revision(node)};
}

Best best_of(const DecryptedNode& node) { return Best{recency(node), &node}; }

Best pick_patient(Best best, std::span<const DecryptedNode> rest) {
  return pick(best, rest, [](const DecryptedNode&) { return true; });
}

Best pick_bound_patient(Best best, std::span<const DecryptedNode> rest) {
  return pick(best, rest, [](const DecryptedNode& node) { return has_did_binding(node); });
}

Best pick_other_patient(Best best, std::span<const DecryptedNode> rest, std::string_view excluded) {
  return pick(best, rest,
              [excluded](const DecryptedNode& node) { return node.node_id != excluded; });
}

std::optional<DecryptedNode> patient_view(std::span<const DecryptedNode> nodes) {
  auto primary = best_among(nodes, [](const DecryptedNode& node) { return has_did_binding(node); });
  const bool bound = primary.has_value();
  if (!primary) primary = best_among(nodes, [](const DecryptedNode&) { return true; });
  if (!primary) return std::nullopt;
  DecryptedNode view = *primary->node;
  if (!bound) return view;
  const std::string& chosen_id = view.node_id;
  const auto donor = best_among(
      nodes, [&chosen_id](const DecryptedNode& node) { return node.node_id != chosen_id; });
  if (!donor || !view.payload.is_object()) return view;

  const Json& from = donor->node->payload;
  for (const char* key : {"display_name", "legal_name", "name", "date_of_birth", "birth_date",
                          "sex_at_birth", "gender", "gender_identity"}) {
    const Json* mine = member(view.payload, key);
    const Json* theirs = member(from, key);
    if ((mine == nullptr || is_blank(*mine)) && theirs != nullptr && !is_blank(*theirs)) {
      view.payload[key] = *theirs;
    }
  }
  const Json* donor_extensions = member(from, "extensions");
  for (const char* key : {"blood_type", "emergency_contact"}) {
    const Json* theirs = donor_extensions == nullptr ? nullptr : member(*donor_extensions, key);
    if (theirs == nullptr || is_blank(*theirs)) continue;
    const Json* extensions = member(view.payload, "extensions");
    if (extensions != nullptr && !extensions->is_object()) continue;
    const Json* mine = extensions == nullptr ? nullptr : member(*extensions, key);
    if (mine != nullptr && !mine->is_null()) continue;
    if (extensions == nullptr) view.payload["extensions"] = Json::object();
    view.payload["extensions"][key] = *theirs;
  }
  return view;
}

std::vector<std::string> patient_names(std::span<const DecryptedNode> nodes) {
  std::vector<std::string> names;
  for (const DecryptedNode& node : nodes) {
    if (!is_patient(node)) continue;
    for (const char* key :
         {"display_name", "legal_name", "preferred_name", "given_name", "family_name"}) {
      push_trimmed(names, member(node.payload, key));
    }
    const Json* name = member(node.payload, "name");
    if (name == nullptr) continue;
    if (name->is_string()) {
      push_trimmed(names, name);
    } else if (name->is_object()) {
      push_name_object(names, *name);
    } else if (name->is_array()) {
      for (const Json& element : *name) push_name_object(names, element);
    }
  }
  return names;
}

qm_vault_core::VaultResult<std::vector<std::string>> names_to_scrub(
    const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery query;
  query.node_type = "Person";
  query.include_inactive = true;  // names the person has since changed still count
  query.limit = 100000;
  QM_TRY_ASSIGN(const auto nodes, adapter.query_nodes_union(query));
  return patient_names(nodes);
}

void stamp_revision(Json& payload, std::int64_t revision_ns) {
  if (!payload.is_object()) return;
  if (!payload.contains("extensions")) payload["extensions"] = Json::object();
  Json& extensions = payload["extensions"];
  if (!extensions.is_object()) return;
  extensions["revision_ns"] = revision_ns;
}

}  // namespace qm_vault::patient
