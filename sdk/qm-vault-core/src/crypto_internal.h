// Private building blocks of the store's sealing code: HMAC-SHA256 and
// HKDF-SHA256 over libsodium, lowercase hex, and libsodium's one-time setup.
// Kept out of the public headers; the tests reach them through src/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "qm_vault_core/crypto.h"

namespace qm_vault_core::detail {

// Makes sure libsodium is initialised; throws qm_base::ProgrammingError if it
// cannot be (the library is then unusable).
void ensure_sodium();

// Writes HMAC-SHA256 of `message` under `key` (any length) into `out`.
void hmac_sha256(ByteView key, ByteView message, std::span<std::uint8_t, 32> out);

// Writes HKDF-SHA256 (RFC 5869) of `ikm` with `salt` (empty: 32 zero bytes)
// and `info` into `out`. REQUIRES: out.size() <= 255 * 32.
void hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);

// Returns the lowercase hex text of `bytes`.
std::string hex_lower(ByteView bytes);

// Decodes hex text (either case). Returns the bytes, or a description of the
// fault ("odd number of hex digits", "invalid hex digit at offset N") that
// never quotes the input.
qm_base::Result<Bytes, std::string> hex_decode(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Returns the bytes of the ASCII/UTF-8 text `text`.
inline ByteView text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qm_vault_core::detail
