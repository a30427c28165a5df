// Capability tokens from outside. A token is verified as received, and once
// more after its header and claims are re-signed with a fixed key, so that
// the header and claims checks behind the signature see the input; claims
// that verify pass or fail the audience and expiry check consistently, and
// sign back into a token that verifies to the same claims.
#include <string>

#include "crypto_keys.h"
#include "fuzz_check.h"
#include "qm_base/encoding.h"
#include "qm_wire_protocol/capability.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view token = qm_fuzz::text_of(data, size);
  const auto& key = qm_fuzz::service_key();

  (void)qm_wire_protocol::capability::peek_kid(token);
  (void)qm_wire_protocol::capability::verify(token, key.public_key());

  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = token.find('.', first + 1);
  const std::string signing_input(token.substr(0, second));
  const std::string resigned =
      signing_input + "." +
      qm_base::base64_encode(key.sign(qm_base::as_bytes(signing_input)),
                             qm_base::Base64Alphabet::kUrl, qm_base::Base64Padding::kUnpadded);
  auto claims = qm_wire_protocol::capability::verify(resigned, key.public_key());
  FUZZ_CHECK(!qm_wire_protocol::capability::verify(resigned, qm_fuzz::individual_key().public_key())
                  .has_value());
  if (!claims) return 0;

  auto checked = qm_wire_protocol::capability::verify_and_check(resigned, key.public_key(),
                                                                claims->aud, claims->exp, 0);
  FUZZ_CHECK(checked.has_value());
  FUZZ_CHECK(*checked == *claims);

  auto again = qm_wire_protocol::capability::sign(key.signing_key(), "kid-1", *claims);
  FUZZ_CHECK(again.has_value());
  auto reread = qm_wire_protocol::capability::verify(*again, key.public_key());
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(*reread == *claims);
  FUZZ_CHECK(qm_wire_protocol::capability::peek_kid(*again) == std::optional<std::string>("kid-1"));
  return 0;
}
