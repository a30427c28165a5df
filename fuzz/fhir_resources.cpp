// FHIR resources as fetched from an issuer: every imported type either makes
// a node or is refused with a reason, a node's payload is an object, and a
// sync run over the resource accounts for it exactly once.
#include <string>

#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_ingestion/fhir_dispatch.h"
#include "qm_ingestion/pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qm_base::parse_json(qm_fuzz::text_of(data, size));
  if (!parsed) return 0;
  qm_ingestion::InMemoryFhirFetch fetch;
  for (const std::string& type : qm_ingestion::SyncRunConfig::default_resource_types()) {
    auto node = qm_ingestion::normalize_resource_explained("ep", "pat", type, *parsed);
    if (node) {
      FUZZ_CHECK(node->payload.is_object());
      FUZZ_CHECK(node->source_resource_type == type);
    } else {
      FUZZ_CHECK(!node.error().message().empty());
    }
    fetch.add(type, *parsed);
  }
  auto pipeline = qm_ingestion::IngestionPipeline<
      qm_audit_ledger::InMemoryAuditStorage, qm_ingestion::InMemoryDedupStore,
      qm_ingestion::InMemoryFhirFetch, qm_ingestion::NullControlPlaneClient>::open({}, {},
                                                                                   std::move(fetch),
                                                                                   {});
  FUZZ_CHECK(pipeline.has_value());
  qm_ingestion::SyncRunConfig config;
  config.issuer_id = "ep";
  config.patient_id = "pat";
  config.resource_types = qm_ingestion::SyncRunConfig::default_resource_types();
  config.mode = qm_ingestion::SyncMode::Primora;
  auto result = pipeline->run_sync(config);
  FUZZ_CHECK(result.has_value());
  FUZZ_CHECK(result->resources_fetched == 10);
  FUZZ_CHECK(result->resources_stored + result->duplicates_skipped + result->provenance_filtered ==
             10);
  return 0;
}
