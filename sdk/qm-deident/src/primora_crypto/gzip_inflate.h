// Bounded inflation of one gzip member (zlib) into a wiping buffer: the
// decompressed import package of a held record. Internal to the Primora
// formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qm_base/result.h"
#include "qm_base/secret.h"

namespace qm_deident::primora_crypto::detail {

enum class InflateFailure : std::uint8_t {
  OverLimit,   // the output would pass `limit` bytes
  Unreadable,  // under 20 bytes, a decoding or trailer error, or bytes after the member
};

// Deflate cannot expand data by more than about 1032 to 1: the first
// reservation is capped by the compressed length times this, so a short
// stream whose trailer claims a huge length cannot make a huge reservation.
inline constexpr std::size_t kMaxDeflateRatio = 1032;

// The first reservation of the output: the trailer's length, capped by the
// limit and by the compressed length times kMaxDeflateRatio.
std::size_t inflate_reserve(std::size_t compressed_bytes, std::uint32_t trailer_length,
                            std::size_t limit);

// Inflates the single gzip member `gz` (RFC 1952). Returns the output, or the
// failure. Every buffer that held decompressed bytes (the output as it grows,
// the scratch buffer and zlib's own window) is wiped before it is freed.
qm_base::Result<qm_base::SecretBytes, InflateFailure> inflate_gzip(std::span<const std::uint8_t> gz,
                                                                   std::size_t limit);

}  // namespace qm_deident::primora_crypto::detail
