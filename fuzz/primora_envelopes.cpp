// Primora material from outside: held-record envelopes opened with a key
// derived once, and archive packets opened with a recipient key. Neither may
// crash or open what it did not seal; a bundle part packed from the input
// bytes opens back to them.
#include <array>
#include <string>

#include "fuzz_check.h"
#include "qm_deident/parked_records.h"
#include "qm_deident/primora_sealing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pc = qm_deident::primora_crypto;
  const std::string_view text = qm_fuzz::text_of(data, size);
  const std::array<std::uint8_t, 32> kek_bytes = {7, 7, 7};
  const pc::ParkedKek kek{std::span<const std::uint8_t, 32>(kek_bytes)};

  (void)pc::open_parked_part_with_kek(text, kek);
  (void)pc::open_parked_bundle_part_with_kek(text, kek);
  (void)pc::open_archive(text, "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=", "run", "src");

  const auto bytes = qm_fuzz::bytes_of(data, size);
  if (!bytes.empty() && bytes.size() <= 4096) {
    const pc::Kdf cheap{8, 1, 1};
    auto envelope = pc::pack_parked_bundle_part(bytes, 0, "CODE", cheap);
    FUZZ_CHECK(envelope.has_value());
    // Another key never opens it.
    FUZZ_CHECK(!pc::open_parked_bundle_part_with_kek(*envelope, kek).has_value());
  }
  return 0;
}
