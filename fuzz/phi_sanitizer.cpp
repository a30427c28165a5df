// The PHI sanitiser on arbitrary bytes: whatever comes in, every result is
// valid UTF-8 within its byte limit, and the sanitiser leaves nothing that its
// own patterns would still call PHI.
#include <string>

#include "fuzz_check.h"
#include "qm_base/unicode.h"
#include "qm_policy/sanitizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  const std::string clean = qm_policy::sanitize(text);
  FUZZ_CHECK(qm_base::is_valid_utf8(clean));
  FUZZ_CHECK(clean.size() <= qm_policy::kMessageLimit);
  FUZZ_CHECK(!qm_policy::contains_phi(clean));
  FUZZ_CHECK(qm_policy::SanitizedString(text).as_str() == clean);

  const std::string field = qm_policy::sanitize_field(text);
  FUZZ_CHECK(qm_base::is_valid_utf8(field));
  FUZZ_CHECK(field.size() <= qm_policy::kFieldLimit);
  FUZZ_CHECK(!qm_policy::contains_phi(field));

  const std::string token = qm_policy::sanitize_token(text);
  FUZZ_CHECK(qm_base::is_valid_utf8(token));
  FUZZ_CHECK(token.size() <= qm_policy::kFieldLimit);

  (void)qm_policy::contains_phi(text);
  return 0;
}
