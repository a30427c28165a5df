// Ed25519 building blocks of the cryptography core: key expansion, signing,
// the strict and the ordinary verification, point decompression and the
// small-order test. Private to the component; pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qm_crypto/bytes.h"

namespace qm_crypto::detail {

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

}  // namespace qm_crypto::detail
