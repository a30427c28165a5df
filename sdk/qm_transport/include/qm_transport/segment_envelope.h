// The sealed file form of a history segment (and of a Primora bundle chunk,
// with another AAD prefix): a 46-byte header binding the file to its key
// epoch and segment identifier, then the padded payload sealed as a chunked
// stream. Every file is one of 31 fixed sizes, so its length says little
// about its content.
//
// Header: "ZPSG", version 1, key-derivation scheme 1, key epoch (8 bytes,
// big-endian), segment identifier (16), nonce prefix (16, random per file).
// Payload: the plaintext length (8 bytes, big-endian), the plaintext, zeros to
// the step's capacity. The stream's AAD prefix is the caller's prefix followed
// by the header.
//
// Failures are SyncError "snapshot_error" with fixed texts, except a header of
// another version ("snapshot_format_unsupported") and a vault key of the wrong
// length ("vault_key_invalid"). `open_segment` writes plaintext to its sink
// before the whole file is known to be sound; callers that keep the plaintext
// use `open_segment_to_file`, which moves it into place only after the last
// chunk verified and the padding and size checked.
//
// Thread safety: stateless functions.
#pragma once

#include <qm_base/secret.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qm_transport/snapshot_crypto.h"
#include "qm_transport/stream_io.h"
#include "qm_transport/sync_error.h"

namespace qm_transport::segment_envelope {

inline constexpr std::size_t kHeaderLen = 46;
inline constexpr std::uint64_t kMaxFileLen = 16u << 20;
inline constexpr std::string_view kHistorySegmentAad = "zp-history-segment-v1";
inline constexpr std::string_view kSegmentKeyLabel = "segment";

using SegmentId = std::array<std::uint8_t, 16>;

struct SegmentHeader {
  std::uint64_t key_epoch = 0;
  SegmentId segment_id{};
};

// 64 KiB x 1..16, then 1 MiB x 2..16, ascending.
std::span<const std::uint64_t> size_steps();
// The payload capacity of a step: S - 46 - 16 x chunks(S).
std::uint64_t plain_len_for_step(std::uint64_t step);
// The smallest step whose largest plaintext holds `plain_len`, or nullopt.
std::optional<std::uint64_t> sealed_segment_len(std::uint64_t plain_len);
// The largest plaintext of the largest step within `budget` (0 below 64 KiB).
std::uint64_t max_file_len_for(std::uint64_t budget);

std::vector<std::uint8_t> header_bytes(std::uint64_t key_epoch, const SegmentId& segment_id,
                                       ByteView nonce_prefix);
SyncResult<SegmentHeader> read_segment_header(ByteView bytes);
std::vector<std::uint8_t> aad_with(ByteView first, ByteView second);
// The segment key of a 32-byte vault master key.
SyncResult<qm_base::SecretBytes> derive_segment_key(ByteView vault_master_key);

// Seals `plain_len` bytes of the source into the sink; returns the file length.
SyncResult<std::uint64_t> seal_segment(const SnapshotCrypto& crypto, ByteView key,
                                       std::uint64_t key_epoch, const SegmentId& segment_id,
                                       ByteView aad_prefix, ByteSource& plaintext,
                                       std::uint64_t plain_len, ByteSink& file);
// Opens a segment file into the sink; returns the plaintext length.
SyncResult<std::uint64_t> open_segment(const SnapshotCrypto& crypto, ByteView key,
                                       std::uint64_t key_epoch, const SegmentId& segment_id,
                                       ByteView aad_prefix, ByteSource& file, ByteSink& plaintext);
// `open_segment` into `target` + ".tmp" (0600), renamed over `target` only
// when the file opened in full; the temporary file is removed otherwise.
SyncResult<std::uint64_t> open_segment_to_file(const SnapshotCrypto& crypto, ByteView key,
                                               std::uint64_t key_epoch, const SegmentId& segment_id,
                                               ByteView aad_prefix, ByteSource& file,
                                               const std::filesystem::path& target);

// The same with the history-segment AAD prefix.
SyncResult<std::uint64_t> seal_history_segment(const SnapshotCrypto& crypto, ByteView key,
                                               std::uint64_t key_epoch, const SegmentId& segment_id,
                                               ByteSource& plaintext, std::uint64_t plain_len,
                                               ByteSink& file);
SyncResult<std::uint64_t> open_history_segment(const SnapshotCrypto& crypto, ByteView key,
                                               std::uint64_t key_epoch, const SegmentId& segment_id,
                                               ByteSource& file, ByteSink& plaintext);
SyncResult<std::uint64_t> open_history_segment_to_file(const SnapshotCrypto& crypto, ByteView key,
                                                       std::uint64_t key_epoch,
                                                       const SegmentId& segment_id,
                                                       ByteSource& file,
                                                       const std::filesystem::path& target);

}  // namespace qm_transport::segment_envelope
