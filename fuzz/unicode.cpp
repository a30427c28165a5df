// Unicode text from outside: strict UTF-8 checks, the lossy repair, NFKC and
// full case mapping. Outputs are always well-formed; NFKC is idempotent; a
// well-formed text survives decoding and re-encoding unchanged.
#include "qm_base/unicode.h"

#include <string>

#include "fuzz_check.h"

namespace {

// Outside text is capped long before the ICU functions' own limit.
constexpr std::size_t kMaxText = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return 0;
  const std::string_view text = qm_fuzz::text_of(data, size);

  const bool valid = qm_base::is_valid_utf8(text);
  const std::size_t valid_up_to = qm_base::utf8_valid_up_to(text);
  FUZZ_CHECK(valid == (valid_up_to == text.size()));
  FUZZ_CHECK(qm_base::is_valid_utf8(text.substr(0, valid_up_to)));

  const std::string lossy = qm_base::utf8_lossy(text);
  FUZZ_CHECK(qm_base::is_valid_utf8(lossy));
  if (valid) FUZZ_CHECK(lossy == text);

  const auto points = qm_base::code_points(text);
  FUZZ_CHECK(points.size() == qm_base::count_code_points(text));
  std::string rebuilt;
  for (char32_t cp : points) qm_base::append_utf8(rebuilt, cp);
  FUZZ_CHECK(qm_base::is_valid_utf8(rebuilt));
  if (valid) {
    FUZZ_CHECK(rebuilt == text);
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto decoded = qm_base::decode_utf8(text, pos);
      FUZZ_CHECK(decoded.has_value() && decoded->length > 0);
      FUZZ_CHECK(qm_base::is_char_boundary(text, pos));
      pos += decoded->length;
    }
    const std::string_view cut = qm_base::truncate_code_points(text, size % 17);
    FUZZ_CHECK(text.substr(0, cut.size()) == cut && qm_base::is_valid_utf8(cut));
  }

  const std::string normal = qm_base::nfkc(text);
  FUZZ_CHECK(qm_base::is_valid_utf8(normal));
  FUZZ_CHECK(qm_base::nfkc(normal) == normal);

  const std::string lower = qm_base::to_lower(text);
  const std::string upper = qm_base::to_upper(text);
  FUZZ_CHECK(qm_base::is_valid_utf8(lower));
  FUZZ_CHECK(qm_base::is_valid_utf8(upper));

  const std::string_view trimmed = qm_base::trim_white_space(text);
  FUZZ_CHECK(trimmed.size() <= text.size());
  for (auto word : qm_base::split_white_space(text)) {
    FUZZ_CHECK(!word.empty() && qm_base::trim_white_space(word) == word);
  }
  return 0;
}
