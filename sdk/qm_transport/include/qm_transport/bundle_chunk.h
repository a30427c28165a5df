// Primora bundle chunks: a bundle is cut into chunks of at most 8,388,426
// bytes (the largest plaintext of the 8 MiB segment step), and each chunk is
// sealed as one history segment whose AAD also binds it to its bundle, its
// position and the bundle's chunk count. Opening folds every failure into
// "bundle chunk did not open"; `open_bundle_chunk_to_file` keeps the
// plaintext only when the chunk opened in full.
//
// Thread safety: stateless functions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "qm_transport/segment_envelope.h"

namespace qm_transport {

struct BundleChunkBinding {
  std::array<std::uint8_t, 16> bundle_id{};
  std::uint32_t chunk_index = 0;
  std::uint32_t chunk_count = 0;

  // "zp-primora-bundle-v1", the bundle id, the index and the count (both
  // big-endian): 44 bytes. Fails "bundle chunk binding" unless 1 <= count <=
  // 1024 and index < count.
  SyncResult<std::vector<std::uint8_t>> aad_prefix() const;
};

namespace bundle_chunk {

inline constexpr std::uint64_t kBundleChunkCapacity = 8388426;
inline constexpr std::uint32_t kMaxBundleChunks = 1024;

std::uint64_t bundle_chunk_capacity();
// ceil(len / capacity), at least 1; nullopt above 1024 chunks.
std::optional<std::uint32_t> bundle_chunk_count(std::uint64_t bundle_len);
// The segment step of a chunk, or nullopt for a chunk above the capacity.
std::optional<std::uint64_t> sealed_bundle_chunk_len(std::uint64_t chunk_len);

SyncResult<std::uint64_t> seal_bundle_chunk(const SnapshotCrypto& crypto, ByteView key,
                                            std::uint64_t key_epoch,
                                            const segment_envelope::SegmentId& segment_id,
                                            const BundleChunkBinding& binding,
                                            ByteSource& plaintext, std::uint64_t chunk_len,
                                            ByteSink& file);
SyncResult<std::uint64_t> open_bundle_chunk(const SnapshotCrypto& crypto, ByteView key,
                                            std::uint64_t key_epoch,
                                            const segment_envelope::SegmentId& segment_id,
                                            const BundleChunkBinding& binding, ByteSource& file,
                                            ByteSink& plaintext);
// `open_bundle_chunk` into `target` + ".tmp" (0600), renamed over `target`
// only when the chunk opened; the temporary file is removed otherwise.
SyncResult<std::uint64_t> open_bundle_chunk_to_file(const SnapshotCrypto& crypto, ByteView key,
                                                    std::uint64_t key_epoch,
                                                    const segment_envelope::SegmentId& segment_id,
                                                    const BundleChunkBinding& binding,
                                                    ByteSource& file,
                                                    const std::filesystem::path& target);

}  // namespace bundle_chunk
}  // namespace qm_transport
