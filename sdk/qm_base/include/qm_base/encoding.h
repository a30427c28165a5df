// Byte-to-text encodings: hexadecimal, base64 (standard and URL-safe, padded
// or not) and base58 with the Bitcoin alphabet.
//
// Encoders cannot fail. Decoders are strict and return nothing for any text
// that the matching encoder could not have produced (a bad character, an odd
// hex length, wrong padding, non-zero bits left over), so each encoded form has
// exactly one text. The *_into forms decode straight into caller storage, so a
// decoded secret can land in a wiping container without a stray copy.
// Every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm_base {

// The bytes of a text, viewed without copying.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- hexadecimal ----------------------------------------------------------------

// Two lower-case hex digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Decodes hex digits of either case. Returns nothing for an odd length or any
// other character.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Decodes `text` into `out`, which must be exactly text.size() / 2 bytes.
// Returns false (with `out` zeroed) when the text is not hex of that length.
bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out);

// ---- base64 ---------------------------------------------------------------------

enum class Base64Alphabet {
  kStandard,  // A-Z a-z 0-9 + /
  kUrl,       // A-Z a-z 0-9 - _
};

enum class Base64Padding {
  kPadded,    // length a multiple of 4, "=" filling the last group
  kUnpadded,  // no "=" at all
};

std::string base64_encode(std::span<const std::uint8_t> bytes,
                          Base64Alphabet alphabet = Base64Alphabet::kStandard,
                          Base64Padding padding = Base64Padding::kPadded);

// Strict decoding in the given alphabet and padding: no white space, no
// characters of the other alphabet, padding exactly as the encoder writes it
// (required when padded, refused when unpadded), and the unused low bits of the
// last character zero. Returns nothing otherwise.
std::optional<std::vector<std::uint8_t>> base64_decode(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::kStandard,
    Base64Padding padding = Base64Padding::kPadded);

// As base64_decode, writing into `out`. Returns the number of bytes written, or
// nothing (with `out` zeroed) when the text is invalid or `out` is too small.
std::optional<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out,
                                              Base64Alphabet alphabet = Base64Alphabet::kStandard,
                                              Base64Padding padding = Base64Padding::kPadded);

// ---- base58 (Bitcoin alphabet) --------------------------------------------------

// Each leading zero byte becomes "1"; the rest is the big-endian number in
// base 58. The empty input gives "".
// The cost grows with the square of the length; it is meant for keys and ids.
std::string base58_encode(std::span<const std::uint8_t> bytes);

// The inverse of base58_encode: each leading "1" is a zero byte. Returns nothing
// for a character outside the alphabet (0, O, I, l and everything non-
// alphanumeric). The cost grows with the square of the length: callers bound
// outside input first.
std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text);

}  // namespace qm_base
