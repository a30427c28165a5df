// Staging vaults and the commit of an import's rows into the vault.
//
// The rows of an import that belong in the vault are written into a staging
// vault: a separate vault store file seeded with the vault's key epoch and
// dedup secret and opened with the vault's own VMK, so the usual node and
// edge writes apply. commit_into_vault then copies the staged rows, still
// sealed, into the vault in one immediate transaction, after checking the
// vault's key epoch and a list of guard dedup keys, skipping rows the vault
// already has and extending the vault's head hash over every node it adds.
//
// Invariants: a commit is all or nothing (one transaction; a crash at any
// point leaves the vault as before or wholly committed); staging files are
// only read by a commit; the vault file is never created here.
//
// Thread-safety: the functions open their own connections; they may run
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/history_store.h"

namespace qm_vault {

// One staging file and what to copy from it, in copy order.
struct CommitSource {
  std::string path;
  std::vector<std::string> node_ids;
  std::vector<std::string> edge_ids;
};

// What commit_into_vault did.
struct CommitOutcome {
  enum class Kind : std::uint8_t {
    Committed,     // the transaction committed
    GuardPresent,  // a guard dedup key is in the vault already; nothing written
    EpochChanged,  // the vault's key epoch is not the expected one; nothing written
  };
  Kind kind = Kind::Committed;
  std::uint64_t inserted = 0;  // Committed: nodes added
  std::uint64_t skipped = 0;   // Committed: listed nodes the vault had (by id or dedup key)

  friend bool operator==(const CommitOutcome&, const CommitOutcome&) = default;
};

// Opens the staging file at `staging_path` as a vault store, first creating
// it (private, seeded with the vault's key epoch and dedup secret) when it
// does not exist. An existing staging file is opened unchanged.
[[nodiscard]] VaultResult<qm_vault_core::VaultCore> open_staging_vault(
    const std::string& vault_path, const std::string& staging_path, qm_base::SecretBytes vmk,
    std::string device_id);

// Writes an edge straight into an existing staging file, its asserted time
// equal to its creation time. Returns the edge id. Fails with InvalidInput
// "unknown edge type <name>" or "an edge from a row to itself".
[[nodiscard]] VaultResult<std::string> insert_edge_unchecked(const std::string& staging_path,
                                                             std::string_view from_node_id,
                                                             std::string_view to_node_id,
                                                             std::string_view edge_type);

// Takes rows (with their envelopes) back out of an existing staging file,
// in one transaction.
[[nodiscard]] VaultResult<void> remove_staged_rows(const std::string& staging_path,
                                                   const std::vector<std::string>& node_ids);

// Copies the sources' rows into the existing vault file at `vault_path`.
// Fails with NodeNotFound for a listed node a staging file lacks, or Sqlite;
// a failure leaves the vault unchanged.
[[nodiscard]] VaultResult<CommitOutcome> commit_into_vault(
    const std::string& vault_path, std::uint64_t expected_epoch,
    const std::vector<std::string>& guard_dedup_keys, const std::vector<CommitSource>& sources);

}  // namespace qm_vault
