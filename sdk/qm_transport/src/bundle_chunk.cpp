#include "qm_transport/bundle_chunk.h"

#include <qm_base/encoding.h>

#include <string>
#include <string_view>

#include "open_to_file.h"

namespace qm_transport {
namespace {

constexpr std::string_view kLabel = "zp-primora-bundle-v1";

SyncError fail(std::string_view text) { return SyncError::snapshot_error(std::string(text)); }

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

SyncResult<std::vector<std::uint8_t>> BundleChunkBinding::aad_prefix() const {
  if (chunk_count < 1 || chunk_count > bundle_chunk::kMaxBundleChunks ||
      chunk_index >= chunk_count) {
    return qm_base::make_unexpected(fail("bundle chunk binding"));
  }
  std::vector<std::uint8_t> out(kLabel.begin(), kLabel.end());
  out.insert(out.end(), bundle_id.begin(), bundle_id.end());
  put_u32_be(out, chunk_index);
  put_u32_be(out, chunk_count);
  return out;
}

namespace bundle_chunk {

std::uint64_t bundle_chunk_capacity() { return kBundleChunkCapacity; }

std::optional<std::uint32_t> bundle_chunk_count(std::uint64_t bundle_len) {
  std::uint64_t count =
      bundle_len / kBundleChunkCapacity + (bundle_len % kBundleChunkCapacity != 0);
  if (count == 0) count = 1;
  if (count > kMaxBundleChunks) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

std::optional<std::uint64_t> sealed_bundle_chunk_len(std::uint64_t chunk_len) {
  if (chunk_len > kBundleChunkCapacity) return std::nullopt;
  return segment_envelope::sealed_segment_len(chunk_len);
}

SyncResult<std::uint64_t> seal_bundle_chunk(const SnapshotCrypto& crypto, ByteView key,
                                            std::uint64_t key_epoch,
                                            const segment_envelope::SegmentId& segment_id,
                                            const BundleChunkBinding& binding,
                                            ByteSource& plaintext, std::uint64_t chunk_len,
                                            ByteSink& file) {
  if (chunk_len > kBundleChunkCapacity)
    return qm_base::make_unexpected(fail("bundle chunk too large"));
  QM_TRY_ASSIGN(const std::vector<std::uint8_t> prefix, binding.aad_prefix());
  return segment_envelope::seal_segment(crypto, key, key_epoch, segment_id, prefix, plaintext,
                                        chunk_len, file);
}

SyncResult<std::uint64_t> open_bundle_chunk(const SnapshotCrypto& crypto, ByteView key,
                                            std::uint64_t key_epoch,
                                            const segment_envelope::SegmentId& segment_id,
                                            const BundleChunkBinding& binding, ByteSource& file,
                                            ByteSink& plaintext) {
  QM_TRY_ASSIGN(const std::vector<std::uint8_t> prefix, binding.aad_prefix());
  QM_TRY_ASSIGN(
      const std::uint64_t len,
      segment_envelope::open_segment(crypto, key, key_epoch, segment_id, prefix, file, plaintext),
      [](const SyncError&) { return fail("bundle chunk did not open"); });
  if (len > kBundleChunkCapacity) return qm_base::make_unexpected(fail("bundle chunk too large"));
  return len;
}

SyncResult<std::uint64_t> open_bundle_chunk_to_file(const SnapshotCrypto& crypto, ByteView key,
                                                    std::uint64_t key_epoch,
                                                    const segment_envelope::SegmentId& segment_id,
                                                    const BundleChunkBinding& binding,
                                                    ByteSource& file,
                                                    const std::filesystem::path& target) {
  return detail::open_to_file(target, [&](ByteSink& sink) {
    return open_bundle_chunk(crypto, key, key_epoch, segment_id, binding, file, sink);
  });
}

}  // namespace bundle_chunk
}  // namespace qm_transport
