// The deterministic forms behind the sealing entry points: the same entropy
// gives the same output. They stay inside the component so that no caller can
// pass the same key or nonce twice; the entry points fill them from the
// secure random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qm_deident/primora_sealing.h"

namespace qm_deident::primora_crypto::detail {

// Bytes 0-31 the one-time private key, 32-55 the nonce; later bytes unused.
inline constexpr std::size_t kSealEntropyBytes = 56;
// Bytes 0-31 the private key; later bytes unused.
inline constexpr std::size_t kKeypairEntropyBytes = 32;

// NeedsMoreEntropy (tested first) for under 56 bytes, then as `seal`.
[[nodiscard]] qm_base::Result<SealedPacket, SealError> seal_with_entropy(
    std::span<const std::uint8_t> recipient_public_key, std::span<const std::uint8_t> entropy,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> label,
    std::span<const std::uint8_t> associated_data);

// NeedsMoreEntropy for under 32 bytes; otherwise the pair of the first 32.
[[nodiscard]] qm_base::Result<ArchiveKeypair, ArchiveError> archive_keypair_from_entropy(
    std::span<const std::uint8_t> entropy);

}  // namespace qm_deident::primora_crypto::detail
