// The deterministic packers behind the held-record entry points, and the
// reading of a decrypted import package. The packers stay inside the
// component so that no caller can hand in the same key or nonces twice.
//
// Entropy layout (at least 104 bytes, later ones unused): 0-31 data key,
// 32-63 share, 64-75 payload nonce, 76-87 wrap nonce, 88-103 Argon2 salt.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qm_deident/parked_records.h"

namespace qm_deident::primora_crypto::detail {

[[nodiscard]] qm_base::Result<ParkedPack, ParkedError> pack_parked_with_entropy(
    std::span<const std::uint8_t> payload, std::string_view claim_code,
    std::span<const std::uint8_t> entropy, const Kdf& kdf);

[[nodiscard]] qm_base::Result<std::string, ParkedError> pack_parked_part_with_entropy(
    std::string_view part_text, std::string_view claim_code, std::span<const std::uint8_t> entropy,
    const Kdf& kdf);

[[nodiscard]] qm_base::Result<std::string, ParkedError> pack_parked_bundle_part_with_entropy(
    std::span<const std::uint8_t> bytes, std::uint32_t index, std::string_view claim_code,
    std::span<const std::uint8_t> entropy, const Kdf& kdf);

// Reads decrypted payload bytes as an import package (inflating a gzip
// stream first). Codes 4, 9, 10.
[[nodiscard]] qm_base::Result<ParkedImport, ParkedError> read_import_package(
    qm_base::SecretBytes decrypted, std::string release_digest);

}  // namespace qm_deident::primora_crypto::detail
