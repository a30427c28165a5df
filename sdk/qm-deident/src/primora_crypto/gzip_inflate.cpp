// One gzip member through zlib, into a buffer that only grows by doubling up
// to the limit and is wiped on every move.
#include "primora_crypto/gzip_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qm_deident::primora_crypto::detail {
namespace {

constexpr std::size_t kScratchBytes = 65536;
constexpr std::size_t kMinGzipBytes = 20;
constexpr std::size_t kHeader = 16;  // keeps the block size and the alignment

// zlib's allocations (its window holds decompressed bytes) are wiped when
// freed: each block carries its size in front.
voidpf wiping_alloc(voidpf, uInt items, uInt size) {
  const std::size_t bytes = static_cast<std::size_t>(items) * size;
  auto* block = static_cast<std::uint8_t*>(std::malloc(bytes + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kHeader;
}

void wiping_free(voidpf, voidpf address) {
  if (address == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(address) - kHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  qm_base::wipe(std::span<std::uint8_t>(block, bytes + kHeader));
  std::free(block);
}

struct Inflater {
  z_stream stream{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

}  // namespace

std::size_t inflate_reserve(std::size_t compressed_bytes, std::uint32_t trailer_length,
                            std::size_t limit) {
  const std::size_t ratio_cap =
      compressed_bytes > limit / kMaxDeflateRatio ? limit : compressed_bytes * kMaxDeflateRatio;
  return std::min({static_cast<std::size_t>(trailer_length), limit, ratio_cap});
}

qm_base::Result<qm_base::SecretBytes, InflateFailure> inflate_gzip(std::span<const std::uint8_t> gz,
                                                                   std::size_t limit) {
  if (gz.size() < kMinGzipBytes) return tl::make_unexpected(InflateFailure::Unreadable);
  const std::size_t tail = gz.size() - 4;
  // ISIZE: the little-endian length (mod 2^32) in the trailer.
  const std::uint32_t isize = static_cast<std::uint32_t>(gz[tail]) |
                              static_cast<std::uint32_t>(gz[tail + 1]) << 8 |
                              static_cast<std::uint32_t>(gz[tail + 2]) << 16 |
                              static_cast<std::uint32_t>(gz[tail + 3]) << 24;
  qm_base::SecretBytes out(inflate_reserve(gz.size(), isize, limit));
  std::size_t used = 0;
  qm_base::SecretBytes scratch(kScratchBytes);

  Inflater inflater;
  inflater.stream.zalloc = wiping_alloc;
  inflater.stream.zfree = wiping_free;
  // 16 + 15: a gzip wrapper only, the largest window.
  if (inflateInit2(&inflater.stream, 16 + MAX_WBITS) != Z_OK) {
    return tl::make_unexpected(InflateFailure::Unreadable);
  }
  inflater.ready = true;
  // zlib takes a uInt count; the callers' input is far below 4 GiB.
  if (gz.size() > UINT32_MAX) return tl::make_unexpected(InflateFailure::Unreadable);
  inflater.stream.next_in = const_cast<Bytef*>(gz.data());
  inflater.stream.avail_in = static_cast<uInt>(gz.size());

  for (;;) {
    inflater.stream.next_out = scratch.data();
    inflater.stream.avail_out = static_cast<uInt>(kScratchBytes);
    const int rc = inflate(&inflater.stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return tl::make_unexpected(InflateFailure::Unreadable);
    const std::size_t produced = kScratchBytes - inflater.stream.avail_out;
    if (produced > limit - used) return tl::make_unexpected(InflateFailure::OverLimit);
    const std::size_t needed = used + produced;
    if (needed > out.size()) {
      // resize copies into new storage and wipes the old before freeing it.
      out.resize(std::min(std::max(needed, 2 * out.size()), limit));
    }
    if (produced > 0) std::memcpy(out.data() + used, scratch.data(), produced);
    used = needed;
    if (rc == Z_STREAM_END) break;
  }
  // A second member or trailing bytes after the first.
  if (inflater.stream.avail_in != 0) return tl::make_unexpected(InflateFailure::Unreadable);
  if (out.size() != used) out.resize(used);
  return out;
}

}  // namespace qm_deident::primora_crypto::detail
