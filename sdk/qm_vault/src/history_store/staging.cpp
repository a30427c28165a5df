// Staging vaults and the commit of their rows into the vault; see staging.h.
#include "qm_vault/staging.h"

#include <chrono>

#include "history_store/store_internal.h"
#include "qm_base/random.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/hash_chain.h"

namespace qm_vault {

using namespace history_detail;

namespace {

std::string parent_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

VaultResult<sql::Connection> open_existing(const std::string& path,
                                           std::chrono::milliseconds busy) {
  sql::OpenOptions options;
  options.create = false;
  options.threading = sql::ThreadingMode::no_mutex;
  options.busy_timeout = busy;
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(path, options), to_vault);
  QM_TRY(conn.exec("PRAGMA foreign_keys=OFF;"), to_vault);
  return conn;
}

VaultResult<bool> has_row(sql::CachedStatement& stmt, std::string_view value) {
  stmt->reset();
  QM_TRY(stmt->bind(1, value), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  return step == sql::Statement::Step::row;
}

// The value of `key` in the vault's main vault_state table, or nullopt.
VaultResult<std::optional<std::string>> vault_state_value(sql::Connection& conn,
                                                          std::string_view key) {
  QM_TRY_ASSIGN(auto value,
                sql::query_optional<std::string>(
                    conn, "SELECT value FROM main.vault_state WHERE key = ?1", key),
                to_vault);
  return value;
}

// Detaches every attached source when the commit ends, whatever the path.
struct Attachments {
  sql::Connection& conn;
  std::size_t count = 0;
  ~Attachments() {
    for (std::size_t j = 0; j < count; ++j) {
      (void)conn.exec("DETACH DATABASE src" + std::to_string(j));
    }
  }
};

VaultResult<CommitOutcome> commit_in_transaction(sql::Connection& conn,
                                                 std::uint64_t expected_epoch,
                                                 const std::vector<std::string>& guards,
                                                 const std::vector<CommitSource>& sources) {
  QM_TRY_ASSIGN(auto txn, sql::Transaction::begin(conn, sql::TransactionKind::immediate), to_vault);
  QM_TRY_ASSIGN(const auto epoch, vault_state_value(conn, "key_epoch"));
  if (epoch.value_or("1") != std::to_string(expected_epoch)) {
    return CommitOutcome{CommitOutcome::Kind::EpochChanged};
  }
  {
    QM_TRY_ASSIGN(auto guard,
                  conn.prepare_cached("SELECT 1 FROM main.nodes WHERE dedup_key = ?1 LIMIT 1"),
                  to_vault);
    for (const auto& key : guards) {
      QM_TRY_ASSIGN(const bool present, has_row(guard, key));
      if (present) return CommitOutcome{CommitOutcome::Kind::GuardPresent};
    }
  }
  if (!sources.empty()) {
    QM_TRY(conn.exec("INSERT OR IGNORE INTO main.vault_state (key, value) SELECT key, value"
                     " FROM src0.vault_state WHERE key = 'dedup_secret'"),
           to_vault);
  }
  QM_TRY_ASSIGN(const auto stored_head, vault_state_value(conn, "local_head_hash"));
  std::string head = stored_head.value_or(std::string(qm_vault_core::kInitialHeadHash));
  CommitOutcome outcome;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const std::string src = "src" + std::to_string(k);
    QM_TRY_ASSIGN(auto by_id,
                  conn.prepare_cached("SELECT 1 FROM main.nodes WHERE node_id = ?1 LIMIT 1"),
                  to_vault);
    QM_TRY_ASSIGN(auto by_key,
                  conn.prepare_cached("SELECT 1 FROM main.nodes WHERE dedup_key = ?1 LIMIT 1"),
                  to_vault);
    QM_TRY_ASSIGN(auto staged,
                  conn.prepare_cached("SELECT payload_hash, dedup_key FROM " + src +
                                      ".nodes WHERE node_id = ?1"),
                  to_vault);
    QM_TRY_ASSIGN(auto copy_node,
                  conn.prepare_cached("INSERT INTO main.nodes (" + std::string(kNodeColumns) +
                                      ") SELECT " + std::string(kNodeColumns) + " FROM " + src +
                                      ".nodes WHERE node_id = ?1"),
                  to_vault);
    QM_TRY_ASSIGN(auto copy_envelopes,
                  conn.prepare_cached("INSERT OR IGNORE INTO main.envelopes (" +
                                      std::string(kEnvelopeColumns) + ") SELECT " +
                                      std::string(kEnvelopeColumns) + " FROM " + src +
                                      ".envelopes WHERE node_id = ?1"),
                  to_vault);
    for (const auto& node_id : sources[k].node_ids) {
      staged->reset();
      QM_TRY(staged->bind(1, node_id), to_vault);
      QM_TRY_ASSIGN(const auto step, staged->step(), to_vault);
      if (step == sql::Statement::Step::done) {
        return qm_base::make_unexpected(VaultError::node_not_found(node_id));
      }
      const std::string payload_hash = staged->column_text(0);
      const auto dedup_key = staged->column<std::optional<std::string>>(1);
      QM_TRY_ASSIGN(const bool id_taken, has_row(by_id, node_id));
      bool key_taken = false;
      if (!id_taken && dedup_key) {
        QM_TRY_ASSIGN(key_taken, has_row(by_key, *dedup_key));
      }
      if (id_taken || key_taken) {
        ++outcome.skipped;
        continue;
      }
      for (auto* stmt : {&copy_node, &copy_envelopes}) {
        (*stmt)->reset();
        QM_TRY(bind_id(**stmt, node_id), to_vault);
        QM_TRY((*stmt)->run(), to_vault);
      }
      head = qm_vault_core::compute_head_hash(head, node_id, payload_hash);
      ++outcome.inserted;
    }
    QM_TRY(run_each(conn,
                    "INSERT OR IGNORE INTO main.edges (" + std::string(kEdgeColumns) + ") SELECT " +
                        std::string(kEdgeColumns) + " FROM " + src + ".edges WHERE edge_id = ?1",
                    sources[k].edge_ids, bind_id));
  }
  QM_TRY(sql::execute(conn,
                      "INSERT OR REPLACE INTO main.vault_state (key, value)"
                      " VALUES ('local_head_hash', ?1)",
                      head),
         to_vault);
  QM_TRY(txn.commit(), to_vault);
  return outcome;
}

VaultResult<void> check_edge(std::string_view from, std::string_view to,
                             std::string_view edge_type) {
  if (!qm_vault_core::edge_type_from_str(edge_type)) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("unknown edge type " + std::string(edge_type)));
  }
  if (from == to) {
    return qm_base::make_unexpected(VaultError::invalid_input("an edge from a row to itself"));
  }
  return {};
}

}  // namespace

VaultResult<qm_vault_core::VaultCore> open_staging_vault(const std::string& vault_path,
                                                         const std::string& staging_path,
                                                         qm_base::SecretBytes vmk,
                                                         std::string device_id) {
  if (!file_exists(staging_path)) {
    QM_TRY_ASSIGN(const VaultKeys keys, read_vault_keys(vault_path));
    QM_TRY(create_seeded_vault_file(parent_dir(staging_path), staging_path, keys, vmk, device_id,
                                    "staging"));
  }
  return qm_vault_core::VaultCore::open(staging_path,
                                        std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(),
                                        std::move(vmk), std::move(device_id));
}

VaultResult<std::string> insert_edge_unchecked(const std::string& staging_path,
                                               std::string_view from_node_id,
                                               std::string_view to_node_id,
                                               std::string_view edge_type) {
  QM_TRY(check_edge(from_node_id, to_node_id, edge_type));
  QM_TRY_ASSIGN(auto conn, open_existing(staging_path, std::chrono::milliseconds(10000)));
  auto id = qm_base::uuid_v4();
  if (!id) return qm_base::make_unexpected(VaultError::invalid_input("random source failed"));
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t now = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  QM_TRY(sql::execute(conn,
                      "INSERT INTO edges (" + std::string(kEdgeColumns) +
                          ") VALUES (?1,?2,?3,?4,?5,?5,NULL,NULL,NULL)",
                      *id, from_node_id, to_node_id, edge_type, now),
         to_vault);
  return std::move(*id);
}

VaultResult<void> remove_staged_rows(const std::string& staging_path,
                                     const std::vector<std::string>& node_ids) {
  QM_TRY_ASSIGN(auto conn, open_existing(staging_path, std::chrono::milliseconds(10000)));
  return in_transaction(conn, [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(run_each(c, "DELETE FROM envelopes WHERE node_id = ?1", node_ids, bind_id));
    return run_each(c, "DELETE FROM nodes WHERE node_id = ?1", node_ids, bind_id);
  });
}

VaultResult<CommitOutcome> commit_into_vault(const std::string& vault_path,
                                             std::uint64_t expected_epoch,
                                             const std::vector<std::string>& guard_dedup_keys,
                                             const std::vector<CommitSource>& sources) {
  QM_TRY_ASSIGN(auto conn, open_existing(vault_path, std::chrono::milliseconds(30000)));
  Attachments attached{conn};
  for (std::size_t k = 0; k < sources.size(); ++k) {
    QM_TRY_ASSIGN(auto attach, conn.prepare("ATTACH DATABASE ?1 AS src" + std::to_string(k)),
                  to_vault);
    QM_TRY(attach.bind(1, sources[k].path), to_vault);
    QM_TRY(attach.run(), to_vault);
    ++attached.count;
  }
  auto outcome = commit_in_transaction(conn, expected_epoch, guard_dedup_keys, sources);
  conn.flush_statement_cache();
  return outcome;
}

}  // namespace qm_vault
