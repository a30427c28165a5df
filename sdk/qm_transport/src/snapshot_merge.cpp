// Merging a newer cloud snapshot into the vault file: staging, choosing the
// merge base, copying the vault, running the row merge and applying its
// result only when the vault did not change meanwhile.
#include "qm_transport/snapshot_merge.h"

namespace qm_transport {

std::optional<MergeRefused> RefusingVaultMerger::merge_vault_files(
    const std::optional<std::string>&, const std::string&, const std::string&, const std::string&,
    const MergeCodec*, const std::string&) const {
  return MergeRefused{"unclassified", "vault merge not available in this build"};
}

}  // namespace qm_transport
