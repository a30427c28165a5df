// An in-memory outbox of sync events, one queue per vault, with an
// online/offline mark per vault and a check that a run of events links up as
// a hash chain. It holds no connection and writes nothing to disk; events are
// JSON values whose content is not interpreted except for the text members
// "hash" and "prev_hash" that the chain check reads.
//
// Thread safety: none of its own; an owner that shares a client between
// threads wraps it in one lock.
#pragma once

#include <qm_base/json.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qm_transport {

using VaultId = std::array<std::uint8_t, 16>;

// What the outbox keeps for one vault, from its first queued event on.
struct VaultSyncStatus {
  std::vector<qm_base::Json> pending;
  VaultId vault_id{};
  std::uint64_t events_queued = 0;  // ever queued; clearing does not lower it
  bool offline = false;
};

class VaultSyncClient {
 public:
  VaultSyncClient() = default;

  // Creates the vault's record when it has none, counts the event and appends
  // it to the pending list.
  void queue_event(const VaultId& vault, qm_base::Json event);
  // Set or clear the offline mark; a vault without a record stays without.
  void mark_online(const VaultId& vault);
  void mark_offline(const VaultId& vault);
  // The vault's record, or nullptr when it has none. Valid until the next
  // change of the client.
  const VaultSyncStatus* get_sync_status(const VaultId& vault) const;
  // Pending events; 0 without a record.
  std::size_t get_pending_count(const VaultId& vault) const;
  // Drops the vault's record with its events, count and mark.
  void reset_local_state(const VaultId& vault);
  // Empties the pending list and returns how many events it held; the count
  // of events queued and the mark stay.
  std::size_t clear_pending_on_conflict(const VaultId& vault);

  // Whether each event's "hash" equals the next event's "prev_hash", byte for
  // byte; a missing or non-text member, or an event that is not an object,
  // counts as the empty text. Lists of zero or one event pass.
  static bool verify_hash_chain(const std::vector<qm_base::Json>& events);

 private:
  struct VaultIdHash {
    std::size_t operator()(const VaultId& id) const noexcept;
  };
  std::unordered_map<VaultId, VaultSyncStatus, VaultIdHash> vaults_;
};

}  // namespace qm_transport
