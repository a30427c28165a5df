// Identities a Person record names.
#include "qm_vault/person_identity.h"

#include <functional>

namespace qm_vault {
namespace {

const std::string* string_member(const qm_base::Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Calls `visit` with each named identity in order until it returns true.
bool walk(const qm_base::Json& payload, const std::function<bool(const std::string&)>& visit) {
  if (!payload.is_object()) return false;
  struct Side {
    const char* list;
    const char* tag;
    const char* value;
  };
  for (const Side side :
       {Side{"identity_bindings", "kind", "did"}, Side{"identifiers", "system", "value"}}) {
    const auto list = payload.find(side.list);
    if (list == payload.end() || !list->is_array()) continue;
    for (const qm_base::Json& element : *list) {
      if (!element.is_object()) continue;
      const std::string* tag = string_member(element, side.tag);
      const std::string* value = string_member(element, side.value);
      if (tag && *tag == "did" && value && visit(*value)) return true;
    }
  }
  return false;
}

}  // namespace

bool person_is_bound_to(const qm_base::Json& person_payload, std::string_view identity) {
  return walk(person_payload, [&](const std::string& named) { return named == identity; });
}

std::vector<std::string> person_identities(const qm_base::Json& person_payload) {
  std::vector<std::string> out;
  walk(person_payload, [&](const std::string& named) {
    out.push_back(named);
    return false;
  });
  return out;
}

}  // namespace qm_vault
