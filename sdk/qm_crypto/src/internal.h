// Private helpers shared by the sources of the cryptography core: library
// start-up, the operating system's random source, HMAC, the Ed25519 building
// blocks (key expansion, signing, the two verifications, point decompression
// and the small-order test), the time text of identity records and phrase
// word splitting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/digest.h"
#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto::detail {

using qm_base::ensure_sodium;

// Writes `value` as 4 big-endian bytes at `out`.
inline void put_be32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}
using qm_base::hmac_sha256;

// Fills the buffer from the operating system's random source, for the
// operations that cannot fail: a failing source is a ProgrammingError
// (thrown), never a weaker fallback.
void os_random(std::span<std::uint8_t> out);

// --- Ed25519 -----------------------------------------------------------------

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;
inline constexpr std::size_t kEd25519SeedSize = 32;

// The text the signature library gives for 32 bytes that are not a point.
inline constexpr std::string_view kCannotDecompressPoint =
    "signature error: Cannot decompress Edwards point";

using PublicKey = std::array<std::uint8_t, kEd25519PublicKeySize>;
using Signature = std::array<std::uint8_t, kEd25519SignatureSize>;

// Returns whether the 32 bytes decode to a point of the curve. The decoding
// takes y modulo p and does not refuse x = 0 with the sign bit set, as the
// common Ed25519 implementations do.
bool ed25519_is_curve_point(ByteView public_key);

// Returns true when the bytes do not decode, or decode to a point whose
// eightfold multiple is the neutral point.
bool ed25519_is_weak_public_key(ByteView public_key);

// The public key of a 32-byte seed (RFC 8032 key expansion).
PublicKey ed25519_public_key_from_seed(ByteView seed);

// The deterministic RFC 8032 signature of the message under the seed.
Signature ed25519_sign(ByteView seed, ByteView message);

// Ordinary verification (cofactorless, unreduced scalar refused, small-order
// keys and commitments accepted). REQUIRES: sizes 64 and 32.
bool ed25519_verify_ordinary(ByteView signature, ByteView public_key, ByteView message);

// Strict verification: additionally refuses small-order keys and commitments
// and non-canonical key encodings. REQUIRES: sizes 64 and 32.
bool ed25519_verify_strict(ByteView signature, ByteView public_key, ByteView message);

// --- Texts -------------------------------------------------------------------

// The current UTC time as RFC 3339 with a "+00:00" offset and a fraction of
// 3, 6 or 9 digits only when the nanoseconds are not zero.
std::string now_time_text();

}  // namespace qm_crypto::detail
