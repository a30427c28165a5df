// Wrapped VMKs from outside, as a vault row or a server hands them over. A
// wrap that reads writes back to the same text; it is then opened both as a
// passkey wrap and as a recovery-code wrap. A fixed VMK wrapped under the
// input as passkey material opens back to itself.
#include "qm_crypto/vmk_wrap.h"

#include <array>
#include <string>

#include "fuzz_check.h"
#include "qm_crypto/testing_backend.h"

namespace {

const qm_crypto::testing::TestCryptoBackend& backend() {
  static const qm_crypto::testing::TestCryptoBackend b;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);
  const auto bytes = qm_fuzz::bytes_of(data, size);

  if (auto wrap = qm_crypto::WrappedVMK::from_json_text(text)) {
    const std::string written = wrap->to_json_text();
    auto again = qm_crypto::WrappedVMK::from_json_text(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->to_json_text() == written);
    (void)qm_crypto::unwrap_vmk_passkey(backend(), *wrap, bytes);
    (void)qm_crypto::unwrap_vmk_recovery(backend(), *wrap, bytes);
  }
  (void)qm_crypto::normalize_recovery_code(text);

  const std::array<std::uint8_t, 32> vmk = {9, 9, 9};
  auto wrap = qm_crypto::wrap_vmk_passkey(backend(), vmk, bytes, size);
  FUZZ_CHECK(wrap.has_value());
  auto read = qm_crypto::WrappedVMK::from_json_text(wrap->to_json_text());
  FUZZ_CHECK(read.has_value());
  auto opened = qm_crypto::unwrap_vmk_passkey(backend(), *read, bytes);
  FUZZ_CHECK(opened.has_value());
  FUZZ_CHECK(std::equal(opened->span().begin(), opened->span().end(), vmk.begin(), vmk.end()));
  return 0;
}
