// Selections of self-reported facts and of a day's readings.
#include "qm_vault/fact_selections.h"

#include <nlohmann/json.hpp>
#include <string>

namespace qm_vault {
namespace {

using qm_vault_core::DecryptedNode;
using qm_vault_core::Json;

std::optional<std::string_view> text_in(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_ref<const std::string&>());
}

std::optional<std::string_view> extension_text(const DecryptedNode& node, std::string_view key) {
  if (!node.payload.is_object()) return std::nullopt;
  auto extensions = node.payload.find("extensions");
  if (extensions == node.payload.end()) return std::nullopt;
  return text_in(*extensions, key);
}

template <class Keep>
std::vector<DecryptedNode> keep_if(std::vector<DecryptedNode> nodes, Keep keep) {
  std::vector<DecryptedNode> kept;
  for (DecryptedNode& node : nodes) {
    if (keep(node)) kept.push_back(std::move(node));
  }
  return kept;
}

}  // namespace

std::string_view fact_category_name(SelfReportedFactCategory category) {
  switch (category) {
    case SelfReportedFactCategory::ActivityLevel:
      return "activity_level";
    case SelfReportedFactCategory::HealthPriority:
      return "health_priority";
    case SelfReportedFactCategory::HealthGoal:
      return "health_goal";
    case SelfReportedFactCategory::FamilyHistory:
      return "family_history";
  }
  return "";
}

std::vector<DecryptedNode> select_slot_answers(std::vector<DecryptedNode> nodes,
                                               std::string_view slot) {
  return keep_if(std::move(nodes), [&](const DecryptedNode& node) {
    return extension_text(node, "supersede_slot") == slot;
  });
}

std::vector<DecryptedNode> select_category_facts(std::vector<DecryptedNode> nodes,
                                                 SelfReportedFactCategory category,
                                                 std::string_view subject) {
  const std::string_view name = fact_category_name(category);
  return keep_if(std::move(nodes), [&](const DecryptedNode& node) {
    return extension_text(node, "fact_category") == name &&
           extension_text(node, "fact_subject") == subject;
  });
}

std::vector<DecryptedNode> select_day_readings(std::vector<DecryptedNode> nodes) {
  return keep_if(std::move(nodes), [](const DecryptedNode& node) {
    return node.status == "active" && text_in(node.payload, "signal_kind") != "daily_summary";
  });
}

}  // namespace qm_vault
