// Key sets (JWKS) from outside. A set that reads writes back to text that
// reads to the same set; every key decodes or says why, and lookup by kid
// finds the first key of that kid.
#include <string>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_wire_protocol/jwks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto set = qm_wire_protocol::JwkSet::from_json(qm_fuzz::text_of(data, size));
  if (!set) {
    FUZZ_CHECK(!set.error().message().empty());
    return 0;
  }
  const std::string written = qm_base::to_json_text(*set);
  auto again = qm_wire_protocol::JwkSet::from_json(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(qm_base::to_json_text(*again) == written);

  for (const auto& jwk : set->keys) {
    (void)jwk.public_key_bytes();
    const qm_wire_protocol::Jwk* found = set->find(jwk.kid);
    FUZZ_CHECK(found != nullptr);
    FUZZ_CHECK(found <= &jwk);
    FUZZ_CHECK(found->kid == jwk.kid);
  }
  return 0;
}
