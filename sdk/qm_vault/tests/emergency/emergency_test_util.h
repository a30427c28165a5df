// Fake emergency records for the subset and card tests: fixed node lists,
// lab results and names, any query made to fail, and every query recorded.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "qm_base/env.h"
#include "qm_base/json.h"
#include "qm_vault/emergency_selection.h"

namespace qm_vault::emergency::testing {

// 2026-10-13T09:30:00Z
inline constexpr std::int64_t kNowMillis = 1791883800000;

inline DecryptedNode node(std::string type, qm_base::Json payload, std::string status = "active") {
  static int counter = 0;
  DecryptedNode n;
  n.node_id = "n" + std::to_string(++counter);
  n.node_type = std::move(type);
  n.status = std::move(status);
  n.payload = std::move(payload);
  return n;
}

inline DecryptedNode claim(std::string kind, std::string text,
                           qm_base::Json extensions = qm_base::Json::object(),
                           std::string status = "active") {
  return node("Claim",
              {{"claim_kind", std::move(kind)},
               {"statement", {{"text", std::move(text)}}},
               {"extensions", std::move(extensions)}},
              std::move(status));
}

inline DecryptedNode person(qm_base::Json payload) { return node("Person", std::move(payload)); }

inline DecryptedNode blood_signal(qm_base::Json values) {
  return node("Signal", {{"signal_kind", "blood_type"}, {"values", std::move(values)}});
}

class FakeRecords final : public EmergencyRecords {
 public:
  std::vector<DecryptedNode> claims, persons, signals;
  std::vector<EmergencyLab> labs;
  std::vector<std::string> names;
  // "Claim", "Person", "Signal", "labs" or "names": that call fails.
  std::set<std::string> failing;
  std::vector<qm_vault_core::NodeQuery> queries;

  VaultResult<std::vector<DecryptedNode>> query_nodes_union(
      const qm_vault_core::NodeQuery& query) override {
    queries.push_back(query);
    const std::string type = query.node_type.value_or("");
    if (failing.count(type)) return fail();
    auto out = type == "Claim" ? claims : type == "Person" ? persons : signals;
    if (query.limit && out.size() > *query.limit) out.resize(*query.limit);
    return out;
  }
  VaultResult<std::vector<DecryptedNode>> query_vault_nodes(
      const qm_vault_core::NodeQuery& query) override {
    return query_nodes_union(query);
  }
  VaultResult<std::vector<EmergencyLab>> latest_lab_results() override {
    if (failing.count("labs")) return fail();
    return labs;
  }
  VaultResult<std::vector<std::string>> names_to_scrub() override {
    if (failing.count("names")) return fail();
    return names;
  }
  qm_vault_core::Key32 vault_secret(std::string_view) const override {
    qm_vault_core::Key32 key;
    for (auto& b : key.span()) b = 0x42;
    return key;
  }

 private:
  static tl::unexpected<qm_vault_core::VaultError> fail() {
    return qm_base::make_unexpected(qm_vault_core::VaultError::sqlite("disk I/O error", 10));
  }
};

}  // namespace qm_vault::emergency::testing
