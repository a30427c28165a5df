// BIP39 with the English word list (embedded from data/bip39_english.txt):
// entropy to words and words back to entropy with the checksum check.
#pragma once

#include <qm_base/result.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto::detail::bip39 {

enum class Bip39ErrorKind : std::uint8_t { EntropyLength, WordCount, UnknownWord, Checksum };

}  // namespace qm_crypto::detail::bip39

template <>
struct qm_base::ErrorCases<qm_crypto::detail::bip39::Bip39ErrorKind> {
  using K = qm_crypto::detail::bip39::Bip39ErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EntropyLength, "entropy_length",
       "entropy was not between 128-256 bits or not a multiple of 32 bits: {} bits"},
      {K::WordCount, "word_count",
       "mnemonic has an invalid word count: {}. Word count must be 12, 15, 18, 21, or 24"},
      {K::UnknownWord, "unknown_word", "mnemonic contains an unknown word (word {})"},
      {K::Checksum, "checksum", "the mnemonic has an invalid checksum"},
  };
};

namespace qm_crypto::detail::bip39 {

// The word-list library's complaint; message() is its text.
struct Bip39Error : qm_base::Error<Bip39ErrorKind> {
  using Error::Error;
};

inline constexpr std::size_t kWordCount = 2048;

// The position of the word in the list (exact, case-sensitive), or nullopt.
std::optional<std::size_t> word_index(std::string_view word);

// The words of the entropy (16 to 32 bytes, a multiple of 4), joined by
// single spaces; EntropyLength otherwise.
qm_base::Result<std::string, Bip39Error> encode(ByteView entropy);

// Parses a phrase whose words are separated by White_Space: the count must be
// 12, 15, 18, 21 or 24, every word in the list, the checksum right. Returns
// the entropy, or the error ("mnemonic has an invalid word count: 11. Word
// count must be 12, 15, 18, 21, or 24", "mnemonic contains an unknown word
// (word 3)", "the mnemonic has an invalid checksum").
qm_base::Result<SecretBytes, Bip39Error> decode(std::string_view phrase);

}  // namespace qm_crypto::detail::bip39
