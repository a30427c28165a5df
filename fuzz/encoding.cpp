// Hex, base64 (standard and URL-safe, padded or not) and base58 texts from
// outside. Decoders are strict, so a text that decodes is exactly what the
// encoder writes for those bytes (hex in either letter case); and any bytes
// encode to a text that decodes back to them.
#include "qm_base/encoding.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/unicode.h"

namespace {

// Base58 costs the square of the length; callers bound outside input first.
constexpr std::size_t kMaxBase58 = 256;

using qm_base::Base64Alphabet;
using qm_base::Base64Padding;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);
  const auto bytes = qm_fuzz::bytes_of(data, size);

  if (auto decoded = qm_base::hex_decode(text)) {
    FUZZ_CHECK(qm_base::hex_encode(*decoded) == qm_base::ascii_lower(text));
    std::vector<std::uint8_t> into(text.size() / 2);
    FUZZ_CHECK(qm_base::hex_decode_into(text, into));
    FUZZ_CHECK(into == *decoded);
  }
  auto hex = qm_base::hex_decode(qm_base::hex_encode(bytes));
  FUZZ_CHECK(hex && std::equal(hex->begin(), hex->end(), bytes.begin(), bytes.end()));

  for (auto alphabet : {Base64Alphabet::kStandard, Base64Alphabet::kUrl}) {
    for (auto padding : {Base64Padding::kPadded, Base64Padding::kUnpadded}) {
      if (auto decoded = qm_base::base64_decode(text, alphabet, padding)) {
        FUZZ_CHECK(qm_base::base64_encode(*decoded, alphabet, padding) == text);
        std::vector<std::uint8_t> into(decoded->size());
        auto n = qm_base::base64_decode_into(text, into, alphabet, padding);
        FUZZ_CHECK(n && *n == decoded->size() && into == *decoded);
      }
      const std::string encoded = qm_base::base64_encode(bytes, alphabet, padding);
      auto back = qm_base::base64_decode(encoded, alphabet, padding);
      FUZZ_CHECK(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
    }
  }

  if (size <= kMaxBase58) {
    if (auto decoded = qm_base::base58_decode(text)) {
      FUZZ_CHECK(qm_base::base58_encode(*decoded) == text);
    }
    auto back = qm_base::base58_decode(qm_base::base58_encode(bytes));
    FUZZ_CHECK(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
  }
  return 0;
}
