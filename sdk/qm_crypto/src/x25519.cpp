// X25519 key generation and agreement on libsodium.
#include "x25519.h"

#include <sodium.h>

#include "internal.h"

namespace qm_crypto::detail {

X25519Secret x25519_generate_secret(const qm_base::Env& env) {
  X25519Secret secret;
  os_random(env, secret.span());
  return secret;
}

X25519Public x25519_public_key(const X25519Secret& secret) {
  ensure_sodium();
  X25519Public pub{};
  crypto_scalarmult_base(pub.data(), secret.data());
  return pub;
}

bool x25519_shared_secret(std::span<const std::uint8_t, kX25519KeySize> secret,
                          ByteView peer_public, std::span<std::uint8_t, kX25519KeySize> out) {
  ensure_sodium();
  if (peer_public.size() != kX25519KeySize) {
    sodium_memzero(out.data(), out.size());
    return false;
  }
  // libsodium refuses (returns -1) when the result is all zeros.
  if (crypto_scalarmult(out.data(), secret.data(), peer_public.data()) != 0) {
    sodium_memzero(out.data(), out.size());
    return false;
  }
  return true;
}

}  // namespace qm_crypto::detail
