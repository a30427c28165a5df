// The day index: which Signal nodes are stored under which day, kept in
// memory so that revising one day of device readings finds the stored
// versions without opening every Signal node of the vault. `DayIndex` maps
// day keys to node ids; `DayIndexSlot` caches one index per open vault
// between revisions and drops it after a quiet period, through a sweeper
// thread named "day-index-sweep" (Linux thread names hold 15 bytes).
//
// Thread safety: a DayIndex has no lock and is owned by one caller at a time.
// The slot's state sits behind one mutex, held only to check, store or evict;
// the sweeper keeps a weak reference, so it never keeps the state alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

// The vault status an index was last known to be complete at.
struct DayIndexStamp {
  std::string local_head_hash;
  std::int64_t node_count = 0;
  std::int64_t edge_count = 0;
  std::int64_t last_sync_at = 0;

  friend bool operator==(const DayIndexStamp&, const DayIndexStamp&) = default;
};

// (HealthKit type, day) of a HealthKit daily aggregate payload, or none.
std::optional<std::pair<std::string, std::string>> healthkit_day_of_payload(
    const qm_base::Json& payload);
// (HealthKit type, UTC day) of a HealthKit hourly series payload, or none.
std::optional<std::pair<std::string, std::string>> healthkit_hourly_of_payload(
    const qm_base::Json& payload);
// healthkit_day_of_payload of a Signal node from "healthkit-device", else none.
std::optional<std::pair<std::string, std::string>> healthkit_day_of(
    const qm_vault_core::DecryptedNode& node);

class DayIndex {
 public:
  using TextKey = std::pair<std::string, std::string>;
  using DateKey = std::pair<std::string, qm_base::CivilDate>;
  using Ids = std::vector<std::string>;

  explicit DayIndex(DayIndexStamp stamp) : stamp(std::move(stamp)) {}

  // Files the node's id under its keys; a node that matches nothing, or an
  // id already listed under a key, changes nothing. Never fails.
  void add(const qm_vault_core::DecryptedNode& node);

  // The listed nodes with their payloads, in list order; ids no longer in
  // the vault are skipped; the first store error is returned. No list gives
  // an empty result.
  static qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> open(
      qm_vault_core::VaultCore& vault, const Ids* ids);

  // The id list under a key, or null.
  const Ids* healthkit_daily_ids(std::string_view hk_type, std::string_view day) const;
  const Ids* healthkit_hourly_ids(std::string_view hk_type, std::string_view utc_day) const;
  const Ids* daily_summary_ids(std::string_view domain, const qm_base::CivilDate& date) const;
  const Ids* signal_day_ids(std::string_view signal_kind, const qm_base::CivilDate& date) const;

  DayIndexStamp stamp;
  std::map<TextKey, Ids> healthkit_daily;
  std::map<TextKey, Ids> healthkit_hourly;
  std::map<DateKey, Ids> daily_summaries;
  std::map<DateKey, Ids> signal_days;
};

// One cached index per open vault, dropped after `quiet` without a take or
// put.
class DayIndexSlot {
 public:
  static constexpr std::chrono::seconds kDefaultQuiet{120};

  explicit DayIndexSlot(std::chrono::nanoseconds quiet = kDefaultQuiet);
  ~DayIndexSlot();
  DayIndexSlot(const DayIndexSlot&) = delete;
  DayIndexSlot& operator=(const DayIndexSlot&) = delete;

  // The cached index, or none; the slot is empty afterwards.
  std::optional<DayIndex> take();
  // Stores the index (dropping any held) and starts the sweeper if none
  // runs; when the sweeper cannot start, the index is dropped at once.
  void put(DayIndex index);
  bool is_held() const;
  // Whether a sweeper thread is running (for tests of its lifetime).
  bool sweeper_running() const;

  // The state shared with the sweeper thread.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::chrono::nanoseconds quiet_;
};

namespace day_index {

// The stamp of the vault's current status.
qm_vault_core::VaultResult<DayIndexStamp> current_stamp(qm_vault_core::VaultCore& vault);

// The index from the adapter's slot when its stamp matches the vault's
// status, else one built from every Signal node of any status. Store errors
// are returned and the taken index dropped.
qm_vault_core::VaultResult<DayIndex> take_day_index(const adapter::VaultCoreAdapter& adapter);
// Re-stamps the index with the vault's status and hands it to the slot; a
// failed status read drops the index and is returned.
qm_vault_core::VaultResult<void> put_day_index(const adapter::VaultCoreAdapter& adapter,
                                               DayIndex index);
bool day_index_held(const adapter::VaultCoreAdapter& adapter);

}  // namespace day_index
}  // namespace qm_vault
