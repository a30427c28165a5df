// XChaCha20-Poly1305 (IETF, libsodium): the one implementation of the cipher
// that seals every stored value of the core. Both crypto backend interfaces
// (the vault store's and the cryptography core's) call these two functions and
// only translate the error into their own cases.
//
// Bad input is an error value, never an exception: a key that is not 32 bytes
// or a nonce that is not 24 bytes is refused before any library call. A failed
// open says nothing about why (wrong key, nonce, associated data, altered or
// truncated bytes all give the same `Failed`), and no partial plaintext is
// ever handed out.
//
// Thread safety: pure functions; callable from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/result.h"
#include "qm_base/secret.h"

namespace qm_base {

inline constexpr std::size_t kAeadKeyLen = 32;
inline constexpr std::size_t kAeadNonceLen = 24;
inline constexpr std::size_t kAeadTagLen = 16;

enum class AeadErrorKind : std::uint8_t {
  InvalidKey,    // the key is not 32 bytes
  InvalidNonce,  // the nonce is not 24 bytes
  TooLong,       // the plaintext is beyond the cipher's limit
  Failed,        // the cipher refused: for an open, any reason at all
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::AeadErrorKind> {
  using K = qm_base::AeadErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidKey, "invalid_key", "XChaCha20-Poly1305 key must be 32 bytes"},
      {K::InvalidNonce, "invalid_nonce", "XChaCha20-Poly1305 nonce must be 24 bytes"},
      {K::TooLong, "too_long", "XChaCha20-Poly1305 message too long"},
      {K::Failed, "failed", "XChaCha20-Poly1305 operation failed"},
  };
};

namespace qm_base {

struct AeadError : Error<AeadErrorKind> {
  using Error::Error;
};

// Returns the ciphertext followed by its 16-byte tag (plaintext length + 16),
// or InvalidKey, InvalidNonce (checked in that order, before the cipher runs),
// TooLong or Failed.
[[nodiscard]] Result<std::vector<std::uint8_t>, AeadError> xchacha20poly1305_seal(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> associated_data);

// Returns the plaintext (ciphertext length - 16), or InvalidKey, InvalidNonce
// (checked in that order, before the cipher runs), or Failed for input under
// 16 bytes and for anything that does not authenticate.
[[nodiscard]] Result<SecretBytes, AeadError> xchacha20poly1305_open(
    std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> associated_data);

}  // namespace qm_base
