// The FHIR export builders on outside envelopes: the three collection
// bundles of vault records and the encounter document bundle. A build either
// fails with a FHIR error or gives JSON that reads back, and the same input
// at the same time gives the same text.
#include <string>

#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_fhir/encounter_bundle.h"
#include "qm_fhir/vault_bundles.h"

namespace {

template <class Build>
void check(Build build, std::string_view input) {
  static const qm_base::FixedClock clock(qm_base::UnixTime{1'700'000'000, 5'000});
  const auto first = build(input, clock);
  if (!first) return;
  FUZZ_CHECK(qm_base::parse_json(*first).has_value());
  const auto second = build(input, clock);
  FUZZ_CHECK(second && *second == *first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = qm_fuzz::text_of(data, size);
  check(&qm_fhir::vault_bundles::build_vitals_fhir_bundle, input);
  check(&qm_fhir::vault_bundles::build_clinical_fhir_bundle, input);
  check(&qm_fhir::vault_bundles::build_emergency_fhir_bundle, input);
  check(&qm_fhir::encounter_bundle::build_encounter_document_bundle, input);
  return 0;
}
