// SHA-256 digests of public data: content hashes, hub ids, dedup keys.
//
// Key derivation, MACs and signatures belong to the cryptography components;
// this is the plain digest that components without key material need too.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm_base {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;

// The SHA-256 digest of `data`. Never fails.
Sha256Digest sha256(std::span<const std::uint8_t> data) noexcept;
Sha256Digest sha256(std::string_view text) noexcept;

// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

}  // namespace qm_base
