// AES-256-GCM with a 12-byte nonce and no associated data (OpenSSL), the
// cipher of held-record envelopes. Internal to the Primora formats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qm_base/secret.h"

namespace qm_deident::primora_crypto::detail {

inline constexpr std::size_t kGcmKeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

// The ciphertext with the 16-byte tag appended, or nothing when the key or
// nonce has the wrong length or the cipher fails.
std::optional<std::vector<std::uint8_t>> aes256gcm_seal(std::span<const std::uint8_t> plaintext,
                                                        std::span<const std::uint8_t> key,
                                                        std::span<const std::uint8_t> nonce);

// The plaintext, or nothing for a wrong key or nonce length, input shorter
// than the tag, or anything that does not authenticate.
std::optional<qm_base::SecretBytes> aes256gcm_open(std::span<const std::uint8_t> sealed,
                                                   std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t> nonce);

}  // namespace qm_deident::primora_crypto::detail
