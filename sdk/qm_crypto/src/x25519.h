// X25519 key agreement (RFC 7748) for the pairing channel, the emergency
// subset seal and the trusted-device transfer, on libsodium. Private to the
// cryptography core.
#pragma once

#include <qm_base/env.h>
#include <qm_base/secret.h>

#include <array>
#include <cstdint>
#include <span>

#include "qm_crypto/bytes.h"

namespace qm_crypto::detail {

inline constexpr std::size_t kX25519KeySize = 32;

using X25519Secret = qm_base::SecretArray<kX25519KeySize>;
using X25519Public = std::array<std::uint8_t, kX25519KeySize>;

// A fresh secret from the environment's random source (a failing source is a
// ProgrammingError). Clamping happens inside every use.
X25519Secret x25519_generate_secret(const qm_base::Env& env);

// The public key of a secret.
X25519Public x25519_public_key(const X25519Secret& secret);

// The shared secret of an own secret and a peer's 32-byte public key. Returns
// false, with `out` zeroed, when the peer key is not 32 bytes or the result
// is all zeros (a low-order peer key, whose secret anyone can compute).
[[nodiscard]] bool x25519_shared_secret(std::span<const std::uint8_t, kX25519KeySize> secret,
                                        ByteView peer_public,
                                        std::span<std::uint8_t, kX25519KeySize> out);

}  // namespace qm_crypto::detail
