// Consent receipts from outside. A receipt that reads has a canonical text
// that reads back to the same canonical text and hash. Its signature is
// checked as received, and once more after re-signing it with a fixed key,
// so that a well-signed receipt of any shape must verify under that key (and
// not under another one).
#include "crypto_keys.h"
#include "fuzz_check.h"
#include "qm_consent/receipt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto receipt = qm_consent::parse_receipt(qm_fuzz::text_of(data, size));
  if (!receipt) {
    FUZZ_CHECK(!receipt.error().message().empty());
    return 0;
  }

  const std::string canonical = qm_consent::canonical_json_consent(*receipt);
  auto again = qm_consent::parse_receipt(canonical);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(qm_consent::canonical_json_consent(*again) == canonical);
  const std::string hash = qm_consent::compute_receipt_hash(canonical);
  FUZZ_CHECK(qm_consent::verify_receipt_hash(*receipt, hash));
  FUZZ_CHECK(qm_consent::verify_receipt_hash(*again, hash));

  const auto& key = qm_fuzz::individual_key();
  (void)qm_consent::ConsentReceiptBuilder::verify_receipt_with_public_key(*receipt,
                                                                          key.public_key());

  if (!receipt->is_object()) return 0;
  qm_base::Json resigned = *receipt;
  if (!resigned.contains("proofs") || !resigned["proofs"].is_object()) return 0;
  resigned["proofs"]["signature"] = "";
  const std::string message = qm_consent::canonical_json_consent(resigned);
  resigned["proofs"]["signature"] = qm_base::base64_encode(key.sign(qm_base::as_bytes(message)));
  auto verified =
      qm_consent::ConsentReceiptBuilder::verify_receipt_with_public_key(resigned, key.public_key());
  FUZZ_CHECK(verified.has_value());
  FUZZ_CHECK(*verified);
  auto other = qm_consent::ConsentReceiptBuilder::verify_receipt_with_public_key(
      resigned, qm_fuzz::service_key().public_key());
  FUZZ_CHECK(other.has_value());
  FUZZ_CHECK(!*other);
  return 0;
}
