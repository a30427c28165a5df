// The Clinical Intake Summary from vault nodes that came from outside: the
// input is a JSON array of nodes, sorted into the reads the page is built
// from (symptom episodes from nodes of type "Episode" with "day" and "name"),
// and the page is built identified and, under each banner label,
// de-identified. Every page passes the shared page checks.
#include <array>

#include "page_nodes.h"
#include "qm_vault/intake_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qm_fuzz::nodes_of_type;
  auto nodes = qm_fuzz::page_nodes(qm_fuzz::text_of(data, size));
  if (!nodes) return 0;
  qm_vault::IntakeInput input;
  input.active_claims = nodes_of_type(*nodes, "Claim", true);
  input.all_claims = nodes_of_type(*nodes, "Claim", false);
  input.provenance = nodes_of_type(*nodes, "ProvenanceRecord", true);
  input.encounters = nodes_of_type(*nodes, "Encounter", true);
  input.persons = nodes_of_type(*nodes, "Person", true);
  input.signals = nodes_of_type(*nodes, "Signal", true);
  for (const auto& episode : nodes_of_type(*nodes, "Episode", false)) {
    input.episodes.emplace_back(qm_base::get_str(episode.payload, "day").value_or(""),
                                qm_base::get_str(episode.payload, "name").value_or(""));
  }
  input.names = {std::string(qm_fuzz::kPlantedName)};
  input.now_text = "2026-10-13 09:30 UTC";
  input.today_days = 20739;  // 2026-10-13
  std::array<std::uint8_t, 32> key{};
  key.fill(0x42);
  input.code_key = key;

  qm_vault::IntakeHtmlOptions options;
  options.generated_at = "2026-10-13 09:30 UTC";
  qm_fuzz::check_page(qm_vault::intake_html(input, options), false);
  options.deidentify = true;
  for (const std::uint8_t mode : {0, 1, 2}) {
    options.label_mode = mode;
    qm_fuzz::check_page(qm_vault::intake_html(input, options), true);
  }
  return 0;
}
