// SHA-256, HMAC-SHA256 and HKDF-SHA256: the hash-based building blocks that
// the domain, the vault store and the cryptography core share. Labels, key
// schedules and what is derived from what stay with each component.
//
// An HMAC or HKDF output is key material: the caller wipes it when done.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace qm_base {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;

// The SHA-256 digest of `data`. Never fails.
Sha256Digest sha256(std::span<const std::uint8_t> data) noexcept;
Sha256Digest sha256(std::string_view text) noexcept;
// The digest of the concatenation of `parts`.
Sha256Digest sha256(std::initializer_list<std::span<const std::uint8_t>> parts) noexcept;

// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

// HMAC-SHA256 (RFC 2104) under `key` (any length, empty allowed) of the
// concatenation of `parts`. Never fails.
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key,
                         std::initializer_list<std::span<const std::uint8_t>> parts) noexcept;

// HKDF-SHA256 (RFC 5869): fills `out` with the output keying material of
// `ikm` under `salt` (empty: 32 zero bytes) and `info`.
// REQUIRES: out.size() <= 255 * 32; a longer request is a ProgrammingError.
void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// Starts libsodium once per process before its first use; throws
// ProgrammingError if it cannot start (the library is then unusable).
void ensure_sodium();

}  // namespace qm_base
