// Health ID deletion records from outside: the canonical request text, the
// two receipts and the tombstone the service sends. A request text that
// parses is exactly the text its fields print. Receipts and tombstones are
// checked as received and again after re-signing with the pinned receipt key
// (and the request with the Health ID's key), so the checks behind the
// signatures see the input.
#include "qm_crypto/health_id_deletion.h"

#include <optional>
#include <string>
#include <vector>

#include "crypto_keys.h"
#include "fuzz_check.h"

namespace hid = qm_crypto::health_id_deletion;

namespace {

const std::vector<qm_crypto::PinnedReceiptKey>& pinned() {
  static const std::vector<qm_crypto::PinnedReceiptKey> keys = {
      {"receipt-1", qm_fuzz::service_key().public_key()}};
  return keys;
}

void check_request(std::string_view text) {
  auto request = hid::parse_request(text);
  if (!request) return;
  const std::string printed = hid::health_id_delete_payload(
      request->individual_did, request->request_id, request->mode, request->handover_id,
      request->tombstone_key, request->challenge, request->issued_at);
  FUZZ_CHECK(printed == text);
  (void)hid::canonical_request_id(request->request_id);
  (void)hid::canonical_handover_id(request->handover_id);
}

void check_scheduled(std::string_view text) {
  auto receipt = qm_crypto::ScheduledReceipt::from_json(text);
  if (!receipt) return;
  (void)hid::verify_scheduled_receipt(*receipt, pinned(), std::nullopt);
  receipt->kid = "receipt-1";
  receipt->signature_hex =
      qm_fuzz::signature_hex(qm_fuzz::service_key(), receipt->signing_payload());
  auto verified = hid::verify_scheduled_receipt(*receipt, pinned(), std::nullopt);
  FUZZ_CHECK(verified.has_value() == (receipt->kind == "scheduled"));
  (void)hid::verify_scheduled_receipt(*receipt, pinned(), receipt->request_id);
}

void check_completion(std::string_view text) {
  auto receipt = qm_crypto::CompletionReceipt::from_json(text);
  if (!receipt) return;
  receipt->kid = "receipt-1";
  receipt->signature_hex =
      qm_fuzz::signature_hex(qm_fuzz::service_key(), receipt->signing_payload());
  auto verified = hid::verify_completion_receipt(*receipt, pinned(), std::nullopt);
  FUZZ_CHECK(verified.has_value() == (receipt->kind == "complete"));
}

void check_tombstone(std::string_view text) {
  auto tombstone = qm_crypto::Tombstone::from_json(text);
  if (!tombstone) return;
  const auto& individual = qm_fuzz::individual_key();
  const std::array<std::uint8_t, 32> vmk{7};
  auto key = hid::tombstone_key(vmk);
  FUZZ_CHECK(key.has_value());
  const auto no_vmk = [](std::uint64_t) { return std::optional<qm_crypto::SecretBytes>(); };
  const auto verify = [&] {
    return hid::verify_tombstone(*tombstone, pinned(), individual.did().id, individual.did().id,
                                 individual.public_key(), key->span(), no_vmk);
  };
  (void)verify();
  tombstone->request_signature_hex = qm_fuzz::signature_hex(individual, tombstone->request);
  tombstone->kid = "receipt-1";
  tombstone->signature_hex =
      qm_fuzz::signature_hex(qm_fuzz::service_key(), tombstone->signing_payload());
  (void)verify();
  check_request(tombstone->request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);
  check_request(text);
  check_scheduled(text);
  check_completion(text);
  check_tombstone(text);
  (void)qm_crypto::parse_deletion_state(text);
  (void)hid::canonical_request_id(text);
  (void)hid::canonical_hex(text, 32, "bad hex");
  return 0;
}
