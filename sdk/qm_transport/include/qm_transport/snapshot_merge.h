// The file work of merging a newer cloud snapshot into the vault file: the
// cloud snapshot and a merge base are staged as private files, the live vault
// is copied and fingerprinted, the row merge writes a new file, and that file
// replaces the vault's content only if the vault did not change meanwhile.
//
// The row merge itself belongs to the sync engine; it is reached through
// `VaultMerger`. Until the engine provides one, `RefusingVaultMerger` stands
// in and refuses every merge.
//
// Thread safety: any thread; the runtime serialises merges of one vault.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "qm_transport/sync_error.h"

namespace qm_transport {

// The codec with which the row merge opens and seals rows; held here only to
// be passed on.
class MergeCodec {
 public:
  virtual ~MergeCodec() = default;
};

// A refusal of the row merge: its class code and, for some classes, a
// detail text that never reaches a SyncError.
struct MergeRefused {
  std::string refusal_class;
  std::string detail;
};

class VaultMerger {
 public:
  virtual ~VaultMerger() = default;
  // Merges local and cloud (against `base` when given) into a new database at
  // `output`. The inputs are read, never changed; the live vault is never
  // opened.
  virtual std::optional<MergeRefused> merge_vault_files(const std::optional<std::string>& base,
                                                        const std::string& local,
                                                        const std::string& cloud,
                                                        const std::string& output,
                                                        const MergeCodec* codec,
                                                        const std::string& device_label) const = 0;
};

// Refuses every merge with the class "unclassified".
class RefusingVaultMerger final : public VaultMerger {
 public:
  std::optional<MergeRefused> merge_vault_files(const std::optional<std::string>& base,
                                                const std::string& local, const std::string& cloud,
                                                const std::string& output, const MergeCodec* codec,
                                                const std::string& device_label) const override;
};

// Returns false when the merged result was written into the vault, true when
// the vault's content changed after it was copied (nothing written), or a
// SyncError: merge_needs_restore "not_a_vault_file", merge_retry "storage" /
// "apply", the converted refusal, or an import error other than
// snapshot_error.
SyncResult<bool> merge_into_vault_file(const std::string& vault_path,
                                       std::optional<std::span<const std::uint8_t>> committed_base,
                                       std::optional<std::span<const std::uint8_t>> pending_base,
                                       std::span<const std::uint8_t> cloud, const MergeCodec& codec,
                                       const std::string& device_label, const VaultMerger& merger);

}  // namespace qm_transport
