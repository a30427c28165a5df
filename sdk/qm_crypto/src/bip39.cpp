// BIP39 English encoding and decoding over the embedded word list. The list
// is checked once when first used (2048 sorted words); a damaged list is a
// ProgrammingError, since it is part of the program.
#include "bip39.h"

#include <algorithm>
#include <vector>

#include "embedded_data.h"
#include "internal.h"
#include "qm_base/unicode.h"
#include "qm_crypto/crypto.h"

namespace qm_crypto::detail::bip39 {
namespace {

const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> list = [] {
    const std::string_view text = qm_crypto_embedded::file("bip39_english.txt");
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos)
        throw qm_base::ProgrammingError("BIP39 word list lacks a final line feed");
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (out.size() != kWordCount || !std::is_sorted(out.begin(), out.end()) ||
        std::adjacent_find(out.begin(), out.end()) != out.end()) {
      throw qm_base::ProgrammingError("the embedded BIP39 word list is damaged");
    }
    return out;
  }();
  return list;
}

bool valid_word_count(std::size_t n) { return n >= 12 && n <= 24 && n % 3 == 0; }

}  // namespace

std::optional<std::size_t> word_index(std::string_view word) {
  const auto& list = words();
  const auto it = std::lower_bound(list.begin(), list.end(), word);
  if (it == list.end() || *it != word) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

qm_base::Result<std::string, Bip39Error> encode(ByteView entropy) {
  const std::size_t bits = entropy.size() * 8;
  if (bits < 128 || bits > 256 || bits % 32 != 0) {
    return qm_base::make_unexpected(
        Bip39Error(Bip39ErrorKind::EntropyLength, std::to_string(bits)));
  }
  const auto digest = hash_sha256_bytes(entropy);
  const std::size_t checksum_bits = bits / 32;
  auto bit_at = [&](std::size_t i) -> unsigned {
    const std::uint8_t byte = i < bits ? entropy.data()[i / 8] : digest[(i - bits) / 8];
    return (byte >> (7 - i % 8)) & 1U;
  };
  const auto& list = words();
  std::string out;
  const std::size_t total = bits + checksum_bits;
  for (std::size_t w = 0; w < total / 11; ++w) {
    std::size_t index = 0;
    for (std::size_t b = 0; b < 11; ++b) index = (index << 1) | bit_at(w * 11 + b);
    if (w != 0) out.push_back(' ');
    out += list[index];
  }
  return out;
}

qm_base::Result<SecretBytes, Bip39Error> decode(std::string_view phrase) {
  const std::vector<std::string_view> parts = qm_base::split_white_space(phrase);
  if (!valid_word_count(parts.size())) {
    return qm_base::make_unexpected(
        Bip39Error(Bip39ErrorKind::WordCount, std::to_string(parts.size())));
  }
  const std::size_t total_bits = parts.size() * 11;
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bits = total_bits - checksum_bits;
  std::vector<std::uint8_t> bits(total_bits, 0);
  for (std::size_t w = 0; w < parts.size(); ++w) {
    const auto index = word_index(parts[w]);
    if (!index) {
      wipe(bits);
      return qm_base::make_unexpected(Bip39Error(Bip39ErrorKind::UnknownWord, std::to_string(w)));
    }
    for (std::size_t b = 0; b < 11; ++b)
      bits[w * 11 + b] = static_cast<std::uint8_t>((*index >> (10 - b)) & 1U);
  }
  SecretBytes entropy(entropy_bits / 8);
  for (std::size_t i = 0; i < entropy_bits; ++i) {
    entropy.data()[i / 8] =
        static_cast<std::uint8_t>(entropy.data()[i / 8] | (bits[i] << (7 - i % 8)));
  }
  const auto digest = hash_sha256_bytes(entropy.span());
  bool checksum_ok = true;
  for (std::size_t i = 0; i < checksum_bits; ++i) {
    if (((digest[i / 8] >> (7 - i % 8)) & 1U) != bits[entropy_bits + i]) checksum_ok = false;
  }
  wipe(bits);
  if (!checksum_ok) return qm_base::make_unexpected(Bip39Error(Bip39ErrorKind::Checksum));
  return entropy;
}

}  // namespace qm_crypto::detail::bip39
