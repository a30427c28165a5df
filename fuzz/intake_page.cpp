// The Clinical Intake Summary from vault nodes that came from outside: the
// input is a JSON array of nodes, sorted into the reads the page is built
// from (symptom episodes from nodes of type "Episode" with "day" and "name"),
// and the page is built identified and, under each banner label,
// de-identified. Every page passes the shared page checks.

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
  qm_fuzz::check_page_modes<decltype(input), qm_vault::IntakeHtmlOptions>(
      input,
      [](const auto& in, const auto& options) { return qm_vault::intake_html(in, options); });
  return 0;
}
