// The outbox of sync events: per-vault queues and the link check of a hash
// chain.
#include "qm_transport/outbox_queue.h"

#include <string_view>

namespace qm_transport {
namespace {

std::string_view link_text(const qm_base::Json& event, std::string_view key) {
  const auto* members = qm_base::as_object(event);
  if (members == nullptr) return {};
  const auto it = members->find(std::string(key));
  if (it == members->end()) return {};
  const auto text = qm_base::as_str(it->second);
  return text ? *text : std::string_view();
}

}  // namespace

std::size_t VaultSyncClient::VaultIdHash::operator()(const VaultId& id) const noexcept {
  return std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

void VaultSyncClient::queue_event(const VaultId& vault, qm_base::Json event) {
  auto [it, created] = vaults_.try_emplace(vault);
  if (created) it->second.vault_id = vault;
  ++it->second.events_queued;
  it->second.pending.push_back(std::move(event));
}

void VaultSyncClient::mark_online(const VaultId& vault) {
  if (const auto it = vaults_.find(vault); it != vaults_.end()) it->second.offline = false;
}

void VaultSyncClient::mark_offline(const VaultId& vault) {
  if (const auto it = vaults_.find(vault); it != vaults_.end()) it->second.offline = true;
}

const VaultSyncStatus* VaultSyncClient::get_sync_status(const VaultId& vault) const {
  const auto it = vaults_.find(vault);
  return it == vaults_.end() ? nullptr : &it->second;
}

std::size_t VaultSyncClient::get_pending_count(const VaultId& vault) const {
  const auto* status = get_sync_status(vault);
  return status == nullptr ? 0 : status->pending.size();
}

void VaultSyncClient::reset_local_state(const VaultId& vault) { vaults_.erase(vault); }

std::size_t VaultSyncClient::clear_pending_on_conflict(const VaultId& vault) {
  const auto it = vaults_.find(vault);
  if (it == vaults_.end()) return 0;
  const std::size_t count = it->second.pending.size();
  it->second.pending.clear();
  return count;
}

bool VaultSyncClient::verify_hash_chain(const std::vector<qm_base::Json>& events) {
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (link_text(events[i], "hash") != link_text(events[i + 1], "prev_hash")) return false;
  }
  return true;
}

}  // namespace qm_transport
