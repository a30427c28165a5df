#include "qm_transport/chunk_aead.h"

#include <qm_base/result.h>
#include <qm_base/secret.h>

#include <limits>
#include <string>
#include <utility>

#include "open_to_file.h"

namespace qm_transport::chunk_aead {
namespace {

SyncError stream_error(std::string text) { return SyncError::snapshot_error(std::move(text)); }

SyncError read_error(const IoError& e) { return stream_error("read: " + e.message()); }
SyncError write_error(const IoError& e) { return stream_error("write: " + e.message()); }

void put_u64_be(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

SyncResult<void> next_index(std::uint64_t& index) {
  if (index == std::numeric_limits<std::uint64_t>::max()) {
    return qm_base::make_unexpected(stream_error("too many chunks"));
  }
  ++index;
  return {};
}

}  // namespace

std::uint64_t chunk_count(std::uint64_t plain_len) {
  if (plain_len <= kChunkSize) return 1;
  return plain_len / kChunkSize + (plain_len % kChunkSize != 0 ? 1 : 0);
}

std::optional<std::uint64_t> sealed_len(std::uint64_t plain_len) {
  std::uint64_t tags = 0, total = 0;
  if (__builtin_mul_overflow(chunk_count(plain_len), kTagSize, &tags) ||
      __builtin_add_overflow(plain_len, tags, &total)) {
    return std::nullopt;
  }
  return total;
}

std::vector<std::uint8_t> nonce(std::span<const std::uint8_t> prefix, std::uint64_t index) {
  if (prefix.size() != kNoncePrefixSize) {
    throw qm_base::ProgrammingError("chunk nonce prefix must be 16 bytes");
  }
  std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
  put_u64_be(out, index);
  return out;
}

std::vector<std::uint8_t> aad(std::span<const std::uint8_t> prefix, std::uint64_t index,
                              bool is_final) {
  std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
  put_u64_be(out, index);
  out.push_back(is_final ? 1 : 0);
  return out;
}

SyncResult<std::uint64_t> seal_stream(const SnapshotCrypto& crypto, ByteView key,
                                      ByteView nonce_prefix, ByteView aad_prefix,
                                      ByteSource& source, ByteSink& sink) {
  // Both buffers are wiped when they go out of scope, on every path.
  qm_base::SecretBytes current(kChunkSize);
  qm_base::SecretBytes ahead(kChunkSize);
  QM_TRY_ASSIGN(std::size_t current_len, read_full(source, current.span()), read_error);
  std::uint64_t index = 0;
  std::uint64_t written = 0;
  for (;;) {
    std::size_t ahead_len = 0;
    bool last = current_len < kChunkSize;
    if (!last) {
      QM_TRY_ASSIGN(ahead_len, read_full(source, ahead.span()), read_error);
      last = ahead_len == 0;
    }
    QM_TRY_ASSIGN(
        const Bytes sealed,
        crypto.encrypt_aead(current.span().first(current_len), key, nonce(nonce_prefix, index),
                            aad(aad_prefix, index, last)),
        [](const SnapshotCryptoError& e) { return stream_error("encrypt: " + e.message()); });
    QM_TRY(sink.write_all(sealed), write_error);
    written += sealed.size();
    if (last) break;
    QM_TRY(next_index(index));
    std::swap(current, ahead);
    current_len = ahead_len;
  }
  QM_TRY(sink.flush(), write_error);
  return written;
}

SyncResult<std::uint64_t> open_stream(const SnapshotCrypto& crypto, ByteView key,
                                      ByteView nonce_prefix, ByteView aad_prefix,
                                      std::string_view name, ByteSource& source, ByteSink& sink) {
  std::vector<std::uint8_t> current(kSealedChunkSize);
  std::vector<std::uint8_t> ahead(kSealedChunkSize);
  QM_TRY_ASSIGN(std::size_t current_len, read_full(source, current), read_error);
  std::uint64_t index = 0;
  std::uint64_t opened = 0;
  for (;;) {
    std::size_t ahead_len = 0;
    bool last = current_len < kSealedChunkSize;
    if (!last) {
      QM_TRY_ASSIGN(ahead_len, read_full(source, ahead), read_error);
      last = ahead_len == 0;
    }
    if (current_len < kTagSize) {
      return qm_base::make_unexpected(stream_error(std::string(name) + " truncated"));
    }
    if (last && current_len == kTagSize && index != 0) {
      return qm_base::make_unexpected(stream_error("non-canonical empty final chunk"));
    }
    QM_TRY_ASSIGN(
        const qm_base::SecretBytes plain,
        crypto.decrypt_aead(std::span(current).first(current_len), key, nonce(nonce_prefix, index),
                            aad(aad_prefix, index, last)),
        [](const SnapshotCryptoError& e) { return stream_error("decrypt: " + e.message()); });
    QM_TRY(sink.write_all(plain.span()), write_error);
    opened += plain.size();
    if (last) break;
    QM_TRY(next_index(index));
    std::swap(current, ahead);
    current_len = ahead_len;
  }
  QM_TRY(sink.flush(), write_error);
  return opened;
}

SyncResult<std::uint64_t> open_stream_to_file(const SnapshotCrypto& crypto, ByteView key,
                                              ByteView nonce_prefix, ByteView aad_prefix,
                                              std::string_view name, ByteSource& source,
                                              const std::filesystem::path& target) {
  return detail::open_to_file(target, [&](ByteSink& sink) {
    return open_stream(crypto, key, nonce_prefix, aad_prefix, name, source, sink);
  });
}

}  // namespace qm_transport::chunk_aead

namespace qm_transport::snapshot_format_v2 {

std::optional<std::uint64_t> sealed_len_v2(std::uint64_t plain_len) {
  const auto body = chunk_aead::sealed_len(plain_len);
  std::uint64_t total = 0;
  if (!body || __builtin_add_overflow(*body, std::uint64_t{22}, &total)) return std::nullopt;
  return total;
}

std::vector<std::uint8_t> aad_base(std::span<const std::uint8_t> prefix, std::uint64_t value) {
  std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  return out;
}

}  // namespace qm_transport::snapshot_format_v2
