// Byte strings as the cryptography core passes them around.
//
// Public values (nonces, ciphertexts, public keys, signatures, digests) travel
// as Bytes; inputs are taken as ByteView so that callers may pass any
// contiguous buffer. Secret values use SecretBytes (secret_bytes.h) instead.
#pragma once

#include <qm_base/encoding.h>

#include <cstdint>
#include <span>
#include <vector>

namespace qm_crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, without copying (a text is always hashed, keyed or
// sealed as its UTF-8 bytes).
using qm_base::as_bytes;

}  // namespace qm_crypto
