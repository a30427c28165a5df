// Recovery phrases as a person types them. A phrase that passes the Memory12
// check is 12 listed words; a 24-word phrase that yields a key is exactly the
// phrase that key's bytes give.
#include "qm_crypto/mnemonic.h"

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/unicode.h"

namespace {

// A typed phrase is short; longer input would only test the splitter.
constexpr std::size_t kMaxPhrase = 4096;

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxPhrase) return 0;
  const std::string_view text = qm_fuzz::text_of(data, size);

  const std::string canonical = qm_crypto::canonicalize_mnemonic(text);
  std::vector<std::string> words;
  for (auto w : qm_base::split_white_space(canonical)) words.emplace_back(w);
  FUZZ_CHECK(join(words) == canonical);

  if (qm_crypto::check_memory12_phrase(text)) {
    FUZZ_CHECK(words.size() == 12);
    FUZZ_CHECK(qm_crypto::verify_recovery_mnemonic(words));
    FUZZ_CHECK(qm_crypto::check_memory12_phrase(canonical).has_value());
  }

  // The words exactly as typed (no lower-casing), as the legacy path takes them.
  std::vector<std::string> typed;
  for (auto w : qm_base::split_white_space(text)) typed.emplace_back(w);
  const bool valid = qm_crypto::verify_recovery_mnemonic(typed);
  auto key = qm_crypto::recover_key_from_mnemonic(typed);
  if (key) {
    FUZZ_CHECK(valid && typed.size() == 24 && key->size() == 32);
    auto phrase = qm_crypto::generate_recovery_mnemonic(key->span());
    FUZZ_CHECK(phrase.has_value());
    FUZZ_CHECK(*phrase == join(typed));
  }
  return 0;
}
