// The kit's seal and open with the key derivation passed in, so that tests can
// run the whole file format with a cheap derivation; the public seal and open
// pass `derive_kit_key`.
#pragma once

#include <qm_base/secret.h>

#include <functional>
#include <span>
#include <string_view>

#include "qm_vault/recovery_kit.h"

namespace qm_vault::recovery_kit::detail {

// Derives the 32-byte kit key from the passphrase, the salt and the cost.
using KitKdf = std::function<KitResult<qm_base::SecretBytes>(
    std::string_view passphrase, std::span<const std::uint8_t> salt, const KitKdfParams& params)>;

// Argon2id (version 0x13, 32 bytes, no secret, no associated data) of the
// UTF-8 bytes of the NFKC form of `passphrase`; KeyDerivation on any refusal.
// Does not check the cost window: callers validate first.
KitResult<qm_base::SecretBytes> derive_kit_key(std::string_view passphrase,
                                               std::span<const std::uint8_t> salt,
                                               const KitKdfParams& params);

KitResult<std::vector<std::uint8_t>> seal_with_kdf(std::span<const std::string> words,
                                                   std::string_view passphrase, const KitMeta& meta,
                                                   const KitKdfParams& params, const KitKdf& kdf);

KitResult<KitContents> open_with_kdf(std::span<const std::uint8_t> bytes,
                                     std::string_view passphrase, const KitKdf& kdf);

}  // namespace qm_vault::recovery_kit::detail
