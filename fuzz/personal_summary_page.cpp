// The Personal Health Summary page from vault nodes that came from outside
// (imports, other devices): the input is a JSON array of nodes, sorted into
// the reads the page is built from by type and status, and the page is built
// identified and de-identified. Every page passes the shared page checks.
#include "qm_vault/personal_summary_page.h"

#include "page_nodes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qm_fuzz::nodes_of_type;
  auto nodes = qm_fuzz::page_nodes(qm_fuzz::text_of(data, size));
  if (!nodes) return 0;
  qm_vault::personal_summary_html::PersonalSummaryInput input;
  input.live_claims = nodes_of_type(*nodes, "Claim", true);
  input.all_claims = nodes_of_type(*nodes, "Claim", false);
  input.provenance = nodes_of_type(*nodes, "ProvenanceRecord", true);
  input.signals = nodes_of_type(*nodes, "Signal", true);
  input.encounters = nodes_of_type(*nodes, "Encounter", true);
  input.persons = nodes_of_type(*nodes, "Person", true);
  input.names = {std::string(qm_fuzz::kPlantedName)};
  input.now = qm_base::UnixTime::from_unix_millis(1791883800000);  // 2026-10-13T09:30:00Z
  for (const bool deidentify : {false, true}) {
    qm_vault::personal_summary_html::PersonalSummaryOptions options;
    options.generated_at_label = "2026-10-13 09:30";
    options.deidentify = deidentify;
    qm_fuzz::check_page(qm_vault::personal_summary_html::personal_summary_document(input, options),
                        deidentify);
  }
  return 0;
}
