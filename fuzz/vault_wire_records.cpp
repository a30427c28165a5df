// The vault service's wire records and the audit emit request. Each record
// that reads writes back to text that reads to the same record. A manifest's
// signature is checked as received, and once more after re-signing its
// canonical payload with a fixed device key, when it must verify.
#include <string>

#include "crypto_keys.h"
#include "fuzz_check.h"
#include "qm_base/encoding.h"
#include "qm_base/json_record.h"
#include "qm_wire_protocol/audit.h"
#include "qm_wire_protocol/vault.h"

namespace {

template <typename T>
void check_round_trip(std::string_view text) {
  auto value = qm_base::read_json_text<T>(text);
  if (!value) return;
  const std::string written = qm_base::to_json_text(*value);
  auto again = qm_base::read_json_text<T>(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(qm_base::to_json_text(*again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  check_round_trip<qm_wire_protocol::CloudWrappedVMK>(text);
  check_round_trip<qm_wire_protocol::WrappedVMKInput>(text);
  check_round_trip<qm_wire_protocol::PresignUploadRequest>(text);
  check_round_trip<qm_wire_protocol::PresignUploadResponse>(text);
  check_round_trip<qm_wire_protocol::PresignUploadVerifyRequest>(text);
  check_round_trip<qm_wire_protocol::ManifestUpsertBody>(text);
  check_round_trip<qm_wire_protocol::VaultUpsertResponse>(text);
  check_round_trip<qm_wire_protocol::PresignDownloadRequest>(text);
  check_round_trip<qm_wire_protocol::PresignDownloadResponse>(text);
  check_round_trip<qm_wire_protocol::AuditEmitRequest>(text);

  auto manifest = qm_base::read_json_text<qm_wire_protocol::CloudVaultManifest>(text);
  if (!manifest) return 0;
  auto again = qm_base::read_json_text<qm_wire_protocol::CloudVaultManifest>(
      qm_base::to_json_text(*manifest));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *manifest);
  FUZZ_CHECK(again->canonical_signing_payload() == manifest->canonical_signing_payload());
  (void)manifest->verify_signature();

  const auto& key = qm_fuzz::individual_key();
  qm_wire_protocol::CloudVaultManifest resigned = *manifest;
  resigned.device_did = key.did().id;
  resigned.device_pubkey_hex = qm_base::hex_encode(key.public_key());
  resigned.manifest_signature = qm_fuzz::signature_hex(key, resigned.canonical_signing_payload());
  FUZZ_CHECK(resigned.verify_signature().has_value());
  resigned.vault_version ^= 1;
  FUZZ_CHECK(!resigned.verify_signature().has_value());
  return 0;
}
