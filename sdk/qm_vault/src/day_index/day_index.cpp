// The in-memory day index of Signal nodes and the slot that caches it per
// vault, with the sweeper thread that drops an index left untouched.
#include "qm_vault/day_index.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "qm_vault/adapter.h"
#include "qm_vault/day_revision.h"

namespace qm_vault {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

namespace {

// Linux thread names hold 15 bytes, so "day-index-sweeper" is shortened.
constexpr const char* kSweeperName = "day-index-sweep";

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A missing issuer passes; any other issuer than the device's does not.
bool issuer_passes(const Json& ext) {
  const Json* issuer = member(ext, "issuer_id");
  return issuer == nullptr || (issuer->is_string() && *issuer == "healthkit-device");
}

template <class Key>
void file(std::map<Key, DayIndex::Ids>& map, Key key, const std::string& id) {
  DayIndex::Ids& ids = map[std::move(key)];
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

template <class Map, class Key>
const DayIndex::Ids* find_ids(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> healthkit_day_of_payload(const Json& payload) {
  const Json* ext = member(payload, "extensions");
  if (ext == nullptr || !issuer_passes(*ext) || member(*ext, "aggregates") == nullptr) {
    return std::nullopt;
  }
  auto type = text_of(member(*ext, "hk_type"));
  auto day = text_of(member(*ext, "day"));
  if (!type || !day) return std::nullopt;
  return std::make_pair(std::move(*type), std::move(*day));
}

std::optional<std::pair<std::string, std::string>> healthkit_hourly_of_payload(
    const Json& payload) {
  const Json* granularity = member(payload, "granularity");
  if (granularity == nullptr || *granularity != "sampled_series") return std::nullopt;
  const Json* ext = member(payload, "extensions");
  if (ext == nullptr) return std::nullopt;
  const Json* series = member(*ext, "series");
  if (series == nullptr || *series != "hourly" || !issuer_passes(*ext)) return std::nullopt;
  auto type = text_of(member(*ext, "hk_type"));
  auto day = text_of(member(*ext, "utc_day"));
  if (!type || !day) return std::nullopt;
  return std::make_pair(std::move(*type), std::move(*day));
}

std::optional<std::pair<std::string, std::string>> healthkit_day_of(const DecryptedNode& node) {
  if (node.node_type != "Signal" || node.source_kind != "healthkit-device") return std::nullopt;
  return healthkit_day_of_payload(node.payload);
}

void DayIndex::add(const DecryptedNode& node) {
  if (node.node_type != "Signal") return;
  if (node.source_kind == "healthkit-device") {
    if (auto hourly = healthkit_hourly_of_payload(node.payload)) {
      file(healthkit_hourly, std::move(*hourly), node.node_id);
      return;
    }
    if (auto daily = healthkit_day_of_payload(node.payload)) {
      file(healthkit_daily, std::move(*daily), node.node_id);
    }
  }
  const std::optional<std::string> kind = text_of(member(node.payload, "signal_kind"));
  if (kind == "daily_summary") {
    const Json* summary = member(node.payload, "summary");
    if (summary == nullptr) return;
    auto domain = text_of(member(*summary, "domain"));
    const auto date_text = text_of(member(*summary, "date"));
    const auto date = date_text ? qm_base::parse_ymd(*date_text) : std::nullopt;
    if (domain && date) file(daily_summaries, DateKey{std::move(*domain), *date}, node.node_id);
    return;
  }
  if (!kind || kind->empty()) return;
  if (const auto day = signal_node_day(node)) {
    file(signal_days, DateKey{*kind, *day}, node.node_id);
  }
}

VaultResult<std::vector<DecryptedNode>> DayIndex::open(qm_vault_core::VaultCore& vault,
                                                       const Ids* ids) {
  std::vector<DecryptedNode> nodes;
  if (ids == nullptr) return nodes;
  for (const std::string& id : *ids) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> node, vault.get_node(id));
    if (node) nodes.push_back(std::move(*node));
  }
  return nodes;
}

const DayIndex::Ids* DayIndex::healthkit_daily_ids(std::string_view hk_type,
                                                   std::string_view day) const {
  return find_ids(healthkit_daily, TextKey{std::string(hk_type), std::string(day)});
}
const DayIndex::Ids* DayIndex::healthkit_hourly_ids(std::string_view hk_type,
                                                    std::string_view utc_day) const {
  return find_ids(healthkit_hourly, TextKey{std::string(hk_type), std::string(utc_day)});
}
const DayIndex::Ids* DayIndex::daily_summary_ids(std::string_view domain,
                                                 const qm_base::CivilDate& date) const {
  return find_ids(daily_summaries, DateKey{std::string(domain), date});
}
const DayIndex::Ids* DayIndex::signal_day_ids(std::string_view signal_kind,
                                              const qm_base::CivilDate& date) const {
  return find_ids(signal_days, DateKey{std::string(signal_kind), date});
}

struct DayIndexSlot::Shared {
  std::mutex mutex;
  std::optional<DayIndex> index;
  std::optional<std::chrono::steady_clock::time_point> last_touch;
  bool sweeper_running = false;
};

DayIndexSlot::DayIndexSlot(std::chrono::nanoseconds quiet)
    : shared_(std::make_shared<Shared>()), quiet_(quiet) {}

DayIndexSlot::~DayIndexSlot() = default;

std::optional<DayIndex> DayIndexSlot::take() {
  std::lock_guard lock(shared_->mutex);
  shared_->last_touch = std::chrono::steady_clock::now();
  std::optional<DayIndex> out = std::move(shared_->index);
  shared_->index.reset();
  return out;
}

namespace {

void sweep(const std::weak_ptr<DayIndexSlot::Shared>& weak, std::chrono::nanoseconds quiet);

}  // namespace

void DayIndexSlot::put(DayIndex index) {
  std::lock_guard lock(shared_->mutex);
  shared_->index = std::move(index);
  shared_->last_touch = std::chrono::steady_clock::now();
  if (shared_->sweeper_running) return;
  shared_->sweeper_running = true;
  try {
    std::thread(sweep, std::weak_ptr<Shared>(shared_), quiet_).detach();
  } catch (const std::system_error&) {
    // Without a sweeper nothing would ever drop the index.
    shared_->index.reset();
    shared_->sweeper_running = false;
  }
}

bool DayIndexSlot::is_held() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->index.has_value();
}

bool DayIndexSlot::sweeper_running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->sweeper_running;
}

namespace {

void sweep(const std::weak_ptr<DayIndexSlot::Shared>& weak, std::chrono::nanoseconds quiet) {
  pthread_setname_np(pthread_self(), kSweeperName);
  for (;;) {
    std::chrono::nanoseconds remaining{0};
    {
      const std::shared_ptr<DayIndexSlot::Shared> shared = weak.lock();
      if (!shared) return;
      std::lock_guard lock(shared->mutex);
      const auto elapsed = shared->last_touch
                               ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - *shared->last_touch)
                               : quiet;
      if (elapsed >= quiet || !shared->index) {
        shared->index.reset();
        shared->sweeper_running = false;
        return;
      }
      remaining = quiet - elapsed;
    }
    std::this_thread::sleep_for(remaining);
  }
}

}  // namespace

std::shared_ptr<DayIndexSlot> make_day_index_slot() { return std::make_shared<DayIndexSlot>(); }

namespace day_index {

VaultResult<DayIndexStamp> current_stamp(qm_vault_core::VaultCore& vault) {
  QM_TRY_ASSIGN(const qm_vault_core::VaultStatus status, vault.status());
  return DayIndexStamp{status.local_head_hash, status.node_count, status.edge_count,
                       status.last_sync_at};
}

VaultResult<DayIndex> take_day_index(const adapter::VaultCoreAdapter& adapter) {
  std::optional<DayIndex> cached = adapter.day_index_slot().take();
  QM_TRY_ASSIGN(DayIndexStamp stamp, current_stamp(*adapter.vault()));
  if (cached && cached->stamp == stamp) return std::move(*cached);
  cached.reset();
  DayIndex index(std::move(stamp));
  qm_vault_core::NodeQuery query;
  query.node_type = "Signal";
  query.include_inactive = true;
  QM_TRY_ASSIGN(const std::vector<qm_vault_core::NodeHead> heads,
                adapter.vault()->query_node_heads(query));
  for (const qm_vault_core::NodeHead& head : heads) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> node, adapter.vault()->get_node(head.node_id));
    if (node) index.add(*node);
  }
  return index;
}

VaultResult<void> put_day_index(const adapter::VaultCoreAdapter& adapter, DayIndex index) {
  QM_TRY_ASSIGN(index.stamp, current_stamp(*adapter.vault()));
  adapter.day_index_slot().put(std::move(index));
  return {};
}

bool day_index_held(const adapter::VaultCoreAdapter& adapter) {
  return adapter.day_index_slot().is_held();
}

}  // namespace day_index
}  // namespace qm_vault
