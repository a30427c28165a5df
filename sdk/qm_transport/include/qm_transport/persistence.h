// What snapshot sync keeps beside the vault database so that it survives a
// restart: the sync state (vault path + ".sync_state.json", pretty-printed
// JSON) and the sync base, the last sealed snapshot blob this device and the
// vault service agreed on (vault path + ".sync_state.base", with a
// ".pending" file beside it for a push not yet confirmed).
//
// Base file layout: "ZPSB", the vault version (8 bytes, big-endian), the
// blob's SHA-256 (32 raw bytes), then the blob to the end of the file.
//
// Every file is written to its name + ".tmp" (mode 0600), flushed to stable
// storage, renamed over the target, and the directory is flushed after the
// rename; promotions flush the directory too. A crash or power loss leaves the
// old file or the new one, never an empty or partial one. Failures are
// general SyncErrors whose text names the step ("write sync base: ", ...).
//
// Thread safety: the file stores take no locks (callers serialise one vault's
// files); the in-memory stores guard their slots with a mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qm_transport/snapshot_types.h"
#include "qm_transport/sync_error.h"

namespace qm_transport {

struct BaseSnapshot {
  std::uint64_t vault_version = 0;
  std::string blob_hash;  // SHA-256 of `bytes`, lower-case hex
  std::vector<std::uint8_t> bytes;

  // Takes the bytes and computes their hash.
  static BaseSnapshot make(std::uint64_t vault_version, std::vector<std::uint8_t> bytes);
  // True when the hash of `bytes` equals `blob_hash` exactly.
  bool intact() const;
  // The version, the hash and the length; never the bytes.
  std::string debug_string() const;

  friend bool operator==(const BaseSnapshot&, const BaseSnapshot&) = default;
};

class BaseSnapshotStore {
 public:
  virtual ~BaseSnapshotStore() = default;
  virtual SyncResult<std::optional<BaseSnapshot>> load() const = 0;
  virtual SyncResult<void> save(const BaseSnapshot& snapshot) = 0;
  virtual SyncResult<std::optional<BaseSnapshot>> load_pending() const = 0;
  virtual SyncResult<void> save_pending(const BaseSnapshot& snapshot) = 0;
  // The pending base becomes the base; without one nothing changes.
  virtual SyncResult<void> promote_pending() = 0;
  virtual SyncResult<void> discard_pending() = 0;
};

class SyncStatePersistence {
 public:
  virtual ~SyncStatePersistence() = default;
  virtual SyncResult<std::optional<SnapshotSyncState>> load() const = 0;
  virtual SyncResult<void> save(const SnapshotSyncState& state) = 0;
};

class FileBaseSnapshotStore final : public BaseSnapshotStore {
 public:
  explicit FileBaseSnapshotStore(std::filesystem::path path) : path_(std::move(path)) {}
  static FileBaseSnapshotStore from_vault_path(const std::filesystem::path& vault_path);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path pending_path() const;

  SyncResult<std::optional<BaseSnapshot>> load() const override;
  SyncResult<void> save(const BaseSnapshot& snapshot) override;
  SyncResult<std::optional<BaseSnapshot>> load_pending() const override;
  SyncResult<void> save_pending(const BaseSnapshot& snapshot) override;
  SyncResult<void> promote_pending() override;
  SyncResult<void> discard_pending() override;

 private:
  std::filesystem::path path_;
};

class FileSyncStatePersistence final : public SyncStatePersistence {
 public:
  explicit FileSyncStatePersistence(std::filesystem::path path) : path_(std::move(path)) {}
  static FileSyncStatePersistence from_vault_path(const std::filesystem::path& vault_path);

  const std::filesystem::path& path() const { return path_; }

  SyncResult<std::optional<SnapshotSyncState>> load() const override;
  SyncResult<void> save(const SnapshotSyncState& state) override;

 private:
  std::filesystem::path path_;
};

// Copies of the handle share one pair of slots.
class InMemoryBaseSnapshotStore final : public BaseSnapshotStore {
 public:
  InMemoryBaseSnapshotStore();

  SyncResult<std::optional<BaseSnapshot>> load() const override;
  SyncResult<void> save(const BaseSnapshot& snapshot) override;
  SyncResult<std::optional<BaseSnapshot>> load_pending() const override;
  SyncResult<void> save_pending(const BaseSnapshot& snapshot) override;
  SyncResult<void> promote_pending() override;
  SyncResult<void> discard_pending() override;
  void clear();

 private:
  struct Slots {
    std::mutex mutex;
    std::optional<BaseSnapshot> base;
    std::optional<BaseSnapshot> pending;
  };
  std::shared_ptr<Slots> slots_;
};

class InMemorySyncStatePersistence final : public SyncStatePersistence {
 public:
  SyncResult<std::optional<SnapshotSyncState>> load() const override;
  SyncResult<void> save(const SnapshotSyncState& state) override;

 private:
  mutable std::mutex mutex_;
  std::optional<SnapshotSyncState> state_;
};

}  // namespace qm_transport
