// The pattern count of the passphrase rating, open to tests: how many
// characters a lower-cased passphrase is worth once common words, keyboard and
// alphabet runs and keyboard walks count as one character each and every
// character counts at most twice.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm_vault::recovery_kit::detail {

// The effective length of the lower-cased passphrase `lower` (UTF-8).
std::size_t effective_length(std::string_view lower);

}  // namespace qm_vault::recovery_kit::detail
