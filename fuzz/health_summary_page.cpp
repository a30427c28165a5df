// The "Current Health State" page from vault nodes that came from outside:
// the input is a JSON array of nodes (Signal and Person nodes, and stored
// insights as Signal nodes of kind "insight", shown as the page's notes), and
// the page is built identified and, under each banner label, de-identified.
// Every page passes the shared page checks.

#include "page_nodes.h"
#include "qm_vault/health_summary.h"
#include "qm_vault/insights.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qm_fuzz::nodes_of_type;
  auto nodes = qm_fuzz::page_nodes(qm_fuzz::text_of(data, size));
  if (!nodes) return 0;
  qm_vault::HealthSummaryInput input;
  input.signals = nodes_of_type(*nodes, "Signal", true);
  input.persons = nodes_of_type(*nodes, "Person", true);
  for (const auto& node : input.signals) {
    if (auto insight = qm_vault::insight_from_vault_node(node)) {
      input.insights.push_back(
          {insight->second.title, insight->second.detail, insight->second.confidence});
    }
  }
  qm_fuzz::check_page_modes<decltype(input), qm_vault::HealthSummaryOptions>(
      input, [](const auto& in, const auto& options) {
        return qm_vault::health_summary_html(in, options);
      });
  return 0;
}
