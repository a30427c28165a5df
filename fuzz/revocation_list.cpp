// Device revocation lists from outside. A list that reads writes back to the
// same list. The list is then checked as received, and once more after
// re-signing it with the Health ID's key, so that the checks behind the
// signature (bounds, order, tokens, hashes) see the input; a list that
// verifies keeps its entries findable and supersedes itself.
#include "qm_crypto/revocation_list.h"

#include "crypto_keys.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto wire = qm_crypto::RevocationListWire::from_json(qm_fuzz::text_of(data, size));
  if (!wire) return 0;

  auto again = qm_crypto::RevocationListWire::from_json(wire->to_json());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *wire);

  const auto& key = qm_fuzz::individual_key();
  (void)wire->verify(key.did().id, key.public_key());

  qm_crypto::RevocationListWire signed_wire = *wire;
  signed_wire.individual_did = key.did().id;
  signed_wire.signer_did = key.did().id;
  signed_wire.signer_public_key_hex = qm_base::hex_encode(key.public_key());
  if (signed_wire.version != 0) {
    const std::string payload = qm_crypto::revocation_list::payload(
        signed_wire.individual_did, signed_wire.version, signed_wire.issued_at.value_or(""),
        signed_wire.entries);
    signed_wire.payload = payload;
    signed_wire.signature_hex = qm_fuzz::signature_hex(key, payload);
  }
  auto verified = signed_wire.verify(key.did().id, key.public_key());
  if (!verified) return 0;

  FUZZ_CHECK(verified->supersedes(&*verified).has_value());
  for (const auto& entry : verified->entries) {
    FUZZ_CHECK(verified->entry(entry.device_did) == &entry);
    FUZZ_CHECK(verified->allows(entry.device_did, entry.head_version, entry.head_manifest_hash));
  }
  if (auto back = verified->to_wire()) {
    FUZZ_CHECK(back->verify(key.did().id, key.public_key()).has_value());
  }
  (void)verified->to_json();
  return 0;
}
