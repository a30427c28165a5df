// Hex, base64 and base58: published vectors, strict refusals, round trips.
#include "qm_base/encoding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using qm_base::as_bytes;
using qm_base::Base64Alphabet;
using qm_base::Base64Padding;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  auto span = as_bytes(text);
  return {span.begin(), span.end()};
}

// RFC 4648 section 10.
struct Rfc4648Vector {
  const char* input;
  const char* base64;
  const char* base16;
};
constexpr Rfc4648Vector kRfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "66"},
    {"fo", "Zm8=", "666F"},
    {"foo", "Zm9v", "666F6F"},
    {"foob", "Zm9vYg==", "666F6F62"},
    {"fooba", "Zm9vYmE=", "666F6F6261"},
    {"foobar", "Zm9vYmFy", "666F6F626172"},
};

TEST(Hex, Rfc4648VectorsEncodeLowerAndDecodeEitherCase) {
  for (const auto& v : kRfc4648) {
    std::string lower = v.base16;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(qm_base::hex_encode(as_bytes(v.input)), lower);
    EXPECT_EQ(qm_base::hex_decode(v.base16), bytes_of(v.input));
    EXPECT_EQ(qm_base::hex_decode(lower), bytes_of(v.input));
  }
  EXPECT_EQ(qm_base::hex_decode("0aFf"), (std::vector<std::uint8_t>{0x0a, 0xff}));
}

TEST(Hex, RefusesOddLengthAndNonHexCharacters) {
  for (const char* bad : {"abc", "zz", "0g", " 00", "00 ", "0x00", "+1"}) {
    EXPECT_FALSE(qm_base::hex_decode(bad).has_value()) << bad;
  }
}

TEST(Hex, DecodeIntoNeedsTheExactSizeAndWipesOnFailure) {
  std::uint8_t out[2] = {0xAA, 0xAA};
  EXPECT_TRUE(qm_base::hex_decode_into("beef", out));
  EXPECT_EQ(out[0], 0xbe);
  EXPECT_EQ(out[1], 0xef);
  EXPECT_FALSE(qm_base::hex_decode_into("bexx", out));
  EXPECT_EQ(out[0], 0);  // the byte already written is wiped again
  EXPECT_FALSE(qm_base::hex_decode_into("beefbeef", out));
}

TEST(Base64, Rfc4648VectorsPaddedAndUnpadded) {
  for (const auto& v : kRfc4648) {
    EXPECT_EQ(qm_base::base64_encode(as_bytes(v.input)), v.base64);
    EXPECT_EQ(qm_base::base64_decode(v.base64), bytes_of(v.input));
    std::string unpadded = v.base64;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(
        qm_base::base64_encode(as_bytes(v.input), Base64Alphabet::kUrl, Base64Padding::kUnpadded),
        unpadded);
    EXPECT_EQ(qm_base::base64_decode(unpadded, Base64Alphabet::kUrl, Base64Padding::kUnpadded),
              bytes_of(v.input));
  }
}

TEST(Base64, AlphabetsDifferInTheLastTwoDigits) {
  const std::vector<std::uint8_t> data = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(qm_base::base64_encode(data), "+/+/");
  EXPECT_EQ(qm_base::base64_encode(data, Base64Alphabet::kUrl), "-_-_");
  EXPECT_EQ(qm_base::base64_decode("-_-_", Base64Alphabet::kUrl), data);
  EXPECT_FALSE(qm_base::base64_decode("-_-_").has_value());
  EXPECT_FALSE(qm_base::base64_decode("+/+/", Base64Alphabet::kUrl).has_value());
}

TEST(Base64, StrictDecodingRefusesEveryNonCanonicalText) {
  struct Case {
    const char* text;
    Base64Padding padding;
  } bad[] = {
      {"Zg", Base64Padding::kPadded},     // padding missing
      {"Zg=", Base64Padding::kPadded},    // padding short
      {"Zg===", Base64Padding::kPadded},  // padding long
      {"Z===", Base64Padding::kPadded},   // one character cannot hold a byte
      {"====", Base64Padding::kPadded},
      {"Zh==", Base64Padding::kPadded},      // non-zero trailing bits
      {"Zm9=", Base64Padding::kPadded},      // non-zero trailing bits
      {"Zg==Zg==", Base64Padding::kPadded},  // padding inside
      {"Z=g=", Base64Padding::kPadded},
      {"Zm 9v", Base64Padding::kPadded},  // white space
      {"Zm9v\n", Base64Padding::kPadded},
      {"Zm9v*A==", Base64Padding::kPadded},  // foreign character
      {"Zg==", Base64Padding::kUnpadded},    // padding where none is allowed
      {"Z", Base64Padding::kUnpadded},
      {"Zh", Base64Padding::kUnpadded},
      {"Zm9vY", Base64Padding::kUnpadded},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(qm_base::base64_decode(c.text, Base64Alphabet::kStandard, c.padding).has_value())
        << c.text;
  }
}

TEST(Base64, DecodeIntoRefusesASmallBufferAndWipesIt) {
  std::uint8_t out[6] = {};
  EXPECT_EQ(qm_base::base64_decode_into("Zm9vYmFy", out), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "foobar");
  std::uint8_t small[5] = {1, 1, 1, 1, 1};
  EXPECT_FALSE(qm_base::base64_decode_into("Zm9vYmFy", small).has_value());
  for (std::uint8_t b : small) EXPECT_EQ(b, 0);
  std::uint8_t roomy[8] = {};
  EXPECT_EQ(qm_base::base64_decode_into("Zm8=", roomy), 2u);
}

TEST(Base58, KnownVectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{0x00}, "1"},
      {{0x00, 0x00, 0x00}, "111"},
      {{0x61}, "2g"},
      {bytes_of("Hello World!"), "2NEpo7TZRRrLZSi2U"},
      {bytes_of("The quick brown fox jumps over the lazy dog."),
       "USm3fpXnKG5EUBx2ndxBDMPVciP5hGey2Jh4NDv6gmeo1LkMeiKrLJUUBk6Z"},
      {{0x00, 0x00, 0x28, 0x7f, 0xb4, 0xcd}, "11233QC4"},
      {{0x00, 0x01}, "12"},
      {{0xff}, "5Q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qm_base::base58_encode(c.bytes), c.text);
    EXPECT_EQ(qm_base::base58_decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabet) {
  for (const char* bad : {"0", "O", "I", "l", "2g+", " 2g", "2g\n", "\xC3\xA9"}) {
    EXPECT_FALSE(qm_base::base58_decode(bad).has_value()) << bad;
  }
}

TEST(Encodings, RoundTripRandomBytesWithLeadingZeros) {
  std::mt19937 rng(20240501);
  for (std::size_t length = 0; length < 300; length += 7) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::size_t z = 0; z < std::min<std::size_t>(3, length); ++z) data[z] = 0;
    EXPECT_EQ(qm_base::hex_decode(qm_base::hex_encode(data)), data);
    EXPECT_EQ(qm_base::base64_decode(qm_base::base64_encode(data)), data);
    EXPECT_EQ(qm_base::base58_decode(qm_base::base58_encode(data)), data);
  }
}

}  // namespace
