// BIP39 with the English word list (embedded from data/bip39_english.txt):
// entropy to words and words back to entropy with the checksum check.
#pragma once

#include <qm_base/result.h>

#include <optional>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto::detail::bip39 {

inline constexpr std::size_t kWordCount = 2048;

// The position of the word in the list (exact, case-sensitive), or nullopt.
std::optional<std::size_t> word_index(std::string_view word);

// The words of the entropy (16 to 32 bytes, a multiple of 4), joined by
// single spaces; the library's error text otherwise.
qm_base::Result<std::string, std::string> encode(ByteView entropy);

// Parses a phrase whose words are separated by White_Space: the count must be
// 12, 15, 18, 21 or 24, every word in the list, the checksum right. Returns
// the entropy, or the error text ("mnemonic has an invalid word count: 11.
// Word count must be 12, 15, 18, 21, or 24", "mnemonic contains an unknown
// word (word 3)", "the mnemonic has an invalid checksum").
qm_base::Result<SecretBytes, std::string> decode(std::string_view phrase);

}  // namespace qm_crypto::detail::bip39
