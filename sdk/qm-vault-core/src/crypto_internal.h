// Private building blocks of the store's sealing code: the shared HKDF and
// libsodium start-up, and a hex reader whose errors say what is wrong.
// Kept out of the public headers; the tests reach them through src/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "qm_base/digest.h"
#include "qm_vault_core/crypto.h"

namespace qm_vault_core::detail {

using qm_base::ensure_sodium;
using qm_base::hkdf_sha256;

// Decodes hex text (either case). Returns the bytes, or a description of the
// fault ("odd number of hex digits", "invalid hex digit at offset N") that
// never quotes the input.
qm_base::Result<Bytes, std::string> hex_decode(std::string_view text);

}  // namespace qm_vault_core::detail
