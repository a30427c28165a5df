// History index records: small "HistoryIndex" nodes in the vault that say
// where imported history rows live (the vault or a sealed segment), stored
// under the payload's own dedup key so that writing the same record twice
// stores it once; and the vault-keyed statement digest that live claims are
// matched by against history lines.
//
// Thread-safety: as the VaultCore passed in.
#pragma once

#include <optional>
#include <string>

#include "qm_domain/history_index.h"
#include "qm_vault/history_store.h"

namespace qm_vault::history_index {

// What write_record did.
struct IndexRecordWrite {
  enum class Kind : std::uint8_t { Inserted, AlreadyPresent };
  Kind kind = Kind::Inserted;
  // Inserted: the new node. AlreadyPresent: the node holding the dedup key,
  // absent when the lookup found none.
  std::optional<std::string> node_id;

  friend bool operator==(const IndexRecordWrite&, const IndexRecordWrite&) = default;
};

// The insert request of an index node, or the payload's validation error.
[[nodiscard]] qm_base::Result<qm_vault_core::InsertNodeRequest, qm_domain::HistoryIndexError>
insert_request(const qm_domain::HistoryIndexPayload& payload, std::optional<std::string> device_id);

// Writes the record. A validation failure is InvalidInput with its text,
// writing nothing; store failures pass through.
[[nodiscard]] VaultResult<IndexRecordWrite> write_record(
    qm_vault_core::VaultCore& vault, const qm_domain::HistoryIndexPayload& payload,
    std::optional<std::string> device_id);

// The payload of a "HistoryIndex" node, or nullopt (another type, or a
// payload that does not read).
[[nodiscard]] std::optional<qm_domain::HistoryIndexPayload> read_record(
    const qm_vault_core::DecryptedNode& node);

// The vault-keyed digest ("dk1:...") of a claim's statement key, or nullopt
// (not a "Claim", no statement key, or the digest failed).
[[nodiscard]] std::optional<std::string> statement_digest(qm_vault_core::VaultCore& vault,
                                                          std::string_view node_type,
                                                          const qm_base::Json& payload);

}  // namespace qm_vault::history_index
