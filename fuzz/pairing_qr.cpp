// The joiner's QR code as the initiator scans it: the text form and the byte
// form. What reads writes back to the same text and bytes, and the validity
// test of a scanned code never fails other than as a value.
#include <algorithm>

#include "fuzz_check.h"
#include "qm_crypto/pairing.h"

namespace dp = qm_crypto::device_pairing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  if (auto qr = dp::QrPayload::from_text(text)) {
    FUZZ_CHECK(qr->to_text() == text);
    auto from_bytes = dp::QrPayload::decode(qr->encode());
    FUZZ_CHECK(from_bytes.has_value() && *from_bytes == *qr);
    (void)qr->check_for_initiator(qr->issued_at);
    (void)qr->check_for_initiator(qr->expires_at + 1);
  }

  if (auto qr = dp::QrPayload::decode(qm_fuzz::bytes_of(data, size))) {
    const auto form = qr->encode();
    FUZZ_CHECK(std::equal(form.begin(), form.end(), data, data + size));
    auto from_text = dp::QrPayload::from_text(qr->to_text());
    FUZZ_CHECK(from_text.has_value() && *from_text == *qr);
    (void)qr->check_for_initiator(qr->issued_at + 30);
    (void)dp::is_contributory_point(qr->ephemeral_public_key);
    (void)dp::advertised_tag(qr->commitment);
  }
  return 0;
}
