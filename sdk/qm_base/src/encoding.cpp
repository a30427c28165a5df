// Hex, base64 and base58 codecs. Decoders check every character and every
// length before writing, and wipe partial output on failure, because they are
// also used on secret material (keys in hex, wrapped keys in base64).
#include "qm_base/encoding.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace qm_base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kBase64Standard[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const char* base64_table(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::kUrl ? kBase64Url : kBase64Standard;
}

int base64_value(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (alphabet == Base64Alphabet::kStandard) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
}

// The number of bytes `text` decodes to, after checking its length and
// padding; nothing when those are wrong. `data_length` receives the number of
// characters before the padding.
std::optional<std::size_t> base64_decoded_size(std::string_view text, Base64Padding padding,
                                               std::size_t& data_length) {
  data_length = text.size();
  if (padding == Base64Padding::kPadded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && data_length > 0 && text[data_length - 1] == '=') {
      --data_length;
      ++pad;
    }
  }
  const std::size_t remainder = data_length % 4;
  if (remainder == 1) return std::nullopt;
  // Padded text must pad exactly the last group: 2 characters + "==" or 3 + "=".
  if (padding == Base64Padding::kPadded && (text.size() - data_length) != (4 - remainder) % 4) {
    return std::nullopt;
  }
  return data_length / 4 * 3 + (remainder == 0 ? 0 : remainder - 1);
}

bool base64_decode_to(std::string_view text, std::size_t data_length, Base64Alphabet alphabet,
                      std::uint8_t* out) {
  std::size_t o = 0;
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    const int v = base64_value(text[i], alphabet);
    if (v < 0) return false;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<std::uint8_t>((accumulator >> bits) & 0xFF);
    }
  }
  // Bits left over in the last character must be zero, so that every byte
  // string has one encoding only.
  return bits == 0 || (accumulator & ((1u << bits) - 1)) == 0;
}

constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int base58_value(char c) {
  static const std::array<std::int8_t, 128> table = [] {
    std::array<std::int8_t, 128> t{};
    t.fill(-1);
    for (int i = 0; i < 58; ++i)
      t[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  const auto u = static_cast<unsigned char>(c);
  return u < 128 ? table[u] : -1;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() % 2 != 0 || out.size() != text.size() / 2) {
    sodium_memzero(out.data(), out.size());
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      sodium_memzero(out.data(), out.size());
      return false;
    }
    out[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  if (!hex_decode_into(text, out)) return std::nullopt;
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding) {
  const char* table = base64_table(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out.push_back(table[(n >> 18) & 63]);
    out.push_back(table[(n >> 12) & 63]);
    out.push_back(table[(n >> 6) & 63]);
    out.push_back(table[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    out.push_back(table[(n >> 18) & 63]);
    out.push_back(table[(n >> 12) & 63]);
    if (padding == Base64Padding::kPadded) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(table[(n >> 18) & 63]);
    out.push_back(table[(n >> 12) & 63]);
    out.push_back(table[(n >> 6) & 63]);
    if (padding == Base64Padding::kPadded) out.push_back('=');
  }
  return out;
}

std::optional<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out,
                                              Base64Alphabet alphabet, Base64Padding padding) {
  std::size_t data_length = 0;
  auto size = base64_decoded_size(text, padding, data_length);
  if (!size || *size > out.size() || !base64_decode_to(text, data_length, alphabet, out.data())) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  return *size;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       Base64Alphabet alphabet,
                                                       Base64Padding padding) {
  std::size_t data_length = 0;
  auto size = base64_decoded_size(text, padding, data_length);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  if (!base64_decode_to(text, data_length, alphabet, out.data())) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

std::string base58_encode(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // log(256) / log(58) < 1.37: enough base-58 digits for the rest.
  std::vector<std::uint8_t> digits((bytes.size() - zeros) * 137 / 100 + 1);
  std::size_t used = 0;  // significant digits, stored little-endian
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    std::uint32_t carry = bytes[i];
    for (std::size_t j = 0; j < used; ++j) {
      carry += std::uint32_t{digits[j]} << 8;
      digits[j] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits[used++] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  out.reserve(zeros + used);
  for (std::size_t j = used; j > 0; --j) out.push_back(kBase58Alphabet[digits[j - 1]]);
  return out;
}

std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // log(58) / log(256) < 0.733: enough bytes for the rest.
  std::vector<std::uint8_t> bytes((text.size() - ones) * 733 / 1000 + 1);
  std::size_t used = 0;  // significant bytes, stored little-endian
  for (std::size_t i = ones; i < text.size(); ++i) {
    const int v = base58_value(text[i]);
    if (v < 0) return std::nullopt;
    std::uint32_t carry = static_cast<std::uint32_t>(v);
    for (std::size_t j = 0; j < used; ++j) {
      carry += std::uint32_t{bytes[j]} * 58;
      bytes[j] = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes[used++] = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
  }
  std::vector<std::uint8_t> out(ones, 0);
  out.reserve(ones + used);
  for (std::size_t j = used; j > 0; --j) out.push_back(bytes[j - 1]);
  return out;
}

}  // namespace qm_base
