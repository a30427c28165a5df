// Chunked authenticated encryption of large plaintexts (history segments,
// Primora bundle chunks): the plaintext is cut into 1 MiB chunks, each sealed
// on its own through `SnapshotCrypto` and bound to its index and to whether
// it is the last one, so that cutting, reordering, dropping, duplicating or
// appending chunks makes opening fail.
//
// Sealed stream: the sealed chunks back to back, no header. Nonce of chunk i:
// the 16-byte prefix, then i (8 bytes, big-endian). AAD of chunk i: the
// container's prefix, i (8 bytes, big-endian), then 1 for the last chunk and
// 0 otherwise. Only an empty plaintext has an empty chunk.
//
// Memory stays at two chunk buffers whatever the size. Plaintext buffers are
// wiped before they are released. `open_stream` writes each chunk to the
// sink once it authenticated, which is before the whole stream is known to
// be complete: what a failed open left in the sink must not be used. Callers
// that keep the plaintext open into a temporary file with
// `open_stream_to_file`, which moves it into place only when the last chunk
// verified.
//
// All failures are SyncError "snapshot_error" with the texts "read: <kind>",
// "write: <kind>", "encrypt: <text>", "decrypt: <text>", "<name> truncated",
// "non-canonical empty final chunk" and "too many chunks".
//
// Thread safety: pure functions of their arguments; sources and sinks are
// the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qm_transport/snapshot_crypto.h"
#include "qm_transport/stream_io.h"
#include "qm_transport/sync_error.h"

namespace qm_transport::chunk_aead {

inline constexpr std::size_t kChunkSize = 1u << 20;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
inline constexpr std::size_t kNoncePrefixSize = 16;
inline constexpr std::size_t kNonceSize = 24;

// 1 for up to one chunk (an empty plaintext included), else ceil(len / 2^20).
std::uint64_t chunk_count(std::uint64_t plain_len);
// plain_len + 16 per chunk, or nullopt beyond 64 bits.
std::optional<std::uint64_t> sealed_len(std::uint64_t plain_len);
// REQUIRES: prefix.size() == 16 (else ProgrammingError).
std::vector<std::uint8_t> nonce(std::span<const std::uint8_t> prefix, std::uint64_t index);
std::vector<std::uint8_t> aad(std::span<const std::uint8_t> prefix, std::uint64_t index,
                              bool is_final);

// Seals everything the source yields into the sink; returns the sealed bytes
// written.
SyncResult<std::uint64_t> seal_stream(const SnapshotCrypto& crypto, ByteView key,
                                      ByteView nonce_prefix, ByteView aad_prefix,
                                      ByteSource& source, ByteSink& sink);

// Opens a sealed stream into the sink; returns the plaintext bytes written.
// `name` names the object in the truncation message ("segment").
SyncResult<std::uint64_t> open_stream(const SnapshotCrypto& crypto, ByteView key,
                                      ByteView nonce_prefix, ByteView aad_prefix,
                                      std::string_view name, ByteSource& source, ByteSink& sink);

// Opens a sealed stream into `target` + ".tmp" (mode 0600), flushes it and
// renames it over `target` only when every chunk authenticated; on failure the
// temporary file is removed and `target` is left as it was.
SyncResult<std::uint64_t> open_stream_to_file(const SnapshotCrypto& crypto, ByteView key,
                                              ByteView nonce_prefix, ByteView aad_prefix,
                                              std::string_view name, ByteSource& source,
                                              const std::filesystem::path& target);

// The same operations under the names the history store uses.
inline SyncResult<std::uint64_t> encrypt_stream(const SnapshotCrypto& crypto, ByteView key,
                                                ByteView nonce_prefix, ByteView aad_prefix,
                                                ByteSource& plaintext, ByteSink& sealed) {
  return seal_stream(crypto, key, nonce_prefix, aad_prefix, plaintext, sealed);
}
inline SyncResult<std::uint64_t> decrypt_stream(const SnapshotCrypto& crypto, ByteView key,
                                                ByteView nonce_prefix, ByteView aad_prefix,
                                                ByteSource& sealed, ByteSink& plaintext,
                                                std::string_view label) {
  return open_stream(crypto, key, nonce_prefix, aad_prefix, label, sealed, plaintext);
}

}  // namespace qm_transport::chunk_aead

namespace qm_transport::snapshot_format_v2 {

// 22 + plain_len + 16 per chunk, or nullopt beyond 64 bits.
std::optional<std::uint64_t> sealed_len_v2(std::uint64_t plain_len);
// The prefix followed by `value` (8 bytes, big-endian).
std::vector<std::uint8_t> aad_base(std::span<const std::uint8_t> prefix, std::uint64_t value);

}  // namespace qm_transport::snapshot_format_v2
