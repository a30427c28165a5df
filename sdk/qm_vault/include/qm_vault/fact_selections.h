// The records that three writes of the vault adapter replace or recompute:
// earlier answers to the same self-reported fact slot, the stored facts of
// one category and subject, and the readings of a revised day.
//
// Each rule takes nodes by value and keeps the qualifying ones in input
// order; text comparisons are exact bytes.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault_core/records.h"

namespace qm_vault {

enum class SelfReportedFactCategory : std::uint8_t {
  ActivityLevel,
  HealthPriority,
  HealthGoal,
  FamilyHistory,
};

// "activity_level", "health_priority", "health_goal" or "family_history".
std::string_view fact_category_name(SelfReportedFactCategory category);

// The nodes whose extensions.supersede_slot is exactly `slot`.
std::vector<qm_vault_core::DecryptedNode> select_slot_answers(
    std::vector<qm_vault_core::DecryptedNode> nodes, std::string_view slot);

// The nodes whose extensions.fact_category is the category's name and whose
// extensions.fact_subject is exactly `subject`.
std::vector<qm_vault_core::DecryptedNode> select_category_facts(
    std::vector<qm_vault_core::DecryptedNode> nodes, SelfReportedFactCategory category,
    std::string_view subject);

// The active nodes that are not themselves a daily summary (signal_kind
// "daily_summary"): the readings a day's summaries are recomputed from.
std::vector<qm_vault_core::DecryptedNode> select_day_readings(
    std::vector<qm_vault_core::DecryptedNode> nodes);

// Converts the kept readings in order with `convert`. A node that does not
// convert is skipped and the rest still count, so that one unreadable reading
// does not silently drop every later reading of the day.
template <class Reading>
std::vector<Reading> convert_day_readings(
    const std::vector<qm_vault_core::DecryptedNode>& kept,
    const std::function<std::optional<Reading>(const qm_vault_core::DecryptedNode&)>& convert) {
  std::vector<Reading> readings;
  for (const qm_vault_core::DecryptedNode& node : kept) {
    if (auto reading = convert(node)) readings.push_back(std::move(*reading));
  }
  return readings;
}

}  // namespace qm_vault
