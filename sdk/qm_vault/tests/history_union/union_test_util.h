// Shared fixture of the history union tests: a real vault file with its
// history store beside it, and writers of the vault records that give
// history rows their status (HistoryIndex nodes, retractions and
// reinstatements of absent ids).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "history_store/history_test_util.h"
#include "qm_base/json.h"
#include "qm_domain/history_index.h"
#include "qm_vault/history_index.h"

namespace qm_vault::testing {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::NodeQuery;

struct LineEntry {
  std::string node_id;
  std::optional<std::string> dedup_key;
};

class UnionFixture : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string path = tmp.file("v.db");
  std::shared_ptr<VaultCore> vault = std::make_shared<VaultCore>(open_vault(path));
  std::shared_ptr<ResidencyStore> history = must(ResidencyStore::open(path, key_of(1), "device-1"));
  int index_counter = 0;

  // Writes a HistoryIndex node listing `lines` under run `run_id`, then
  // moves it to `status` unless that is "active". Returns its node id.
  std::string index_lines(const std::vector<LineEntry>& lines, const std::string& status = "active",
                          const std::string& run_id = "run-1") {
    std::vector<qm_domain::IndexLine> index_lines;
    for (const auto& entry : lines) {
      qm_domain::IndexLine line;
      line.node_id = entry.node_id;
      line.payload_hash = "h";
      line.node_type = "Signal";
      line.node_class = "c";
      line.kind = qm_domain::EntryKind::Lab;
      line.label = "L";
      line.dedup_key = entry.dedup_key;
      index_lines.push_back(std::move(line));
    }
    const std::string hash = "abc" + std::to_string(++index_counter);
    auto payload =
        qm_domain::vault_home_record(run_id, hash, "0123456789abcdef0123456789abcdef",
                                     qm_domain::IndexContent{true}, 0, std::move(index_lines));
    auto written = must(history_index::write_record(*vault, payload, "device-1"));
    std::string id = written.node_id.value();
    if (status != "active") must(vault->supersede_node(id, status));
    return id;
  }

  std::string index_node(const std::vector<std::string>& ids, const std::string& status = "active",
                         const std::string& run_id = "run-1") {
    std::vector<LineEntry> lines;
    lines.reserve(ids.size());
    for (const auto& id : ids) lines.push_back({id, std::nullopt});
    return index_lines(lines, status, run_id);
  }

  // A row of the history store. Returns its id.
  std::string history_row(const std::string& text) {
    return must(history->insert_row(node_request(text)));
  }

  std::string vault_row(const std::string& text) {
    return must(vault->insert_node(node_request(text)));
  }

  std::string retract(const std::string& target, const std::string& status,
                      const std::optional<std::string>& payload_status = std::nullopt,
                      std::optional<std::string> reason = std::nullopt) {
    Json payload = Json::object({{"record_kind", "retraction"}});
    payload["new_status"] = payload_status.value_or(status);
    if (reason) payload["reason"] = *reason;
    return must(vault->record_retraction_of_absent(target, status, payload, "device-1",
                                                   qm_vault_core::WrappedVMK::placeholder()));
  }

  std::optional<std::string> reinstate(const std::string& target) {
    return must(vault->record_reinstatement_of_absent(
        target, Json::object({{"record_kind", "reinstatement"}}), "device-1",
        qm_vault_core::WrappedVMK::placeholder()));
  }

  // Raw SQL on the vault file through a connection of its own.
  void vault_sql(const std::string& text) {
    auto conn = must(sql::Connection::open(path));
    auto r = conn.exec(text);
    if (!r) throw std::runtime_error(r.error().detail);
  }

  void set_created_at(const std::string& node_id, std::int64_t ms, bool in_history = false) {
    const std::string text = "UPDATE nodes SET created_at = " + std::to_string(ms) +
                             " WHERE node_id = '" + node_id + "'";
    if (in_history) {
      exec(*history, text);
    } else {
      vault_sql(text);
    }
  }
};

inline std::vector<std::string> ids_of(const std::vector<DecryptedNode>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.node_id);
  return out;
}

}  // namespace qm_vault::testing
