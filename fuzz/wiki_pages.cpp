// The health wiki overview pages from stored insights that came from outside:
// the input is a JSON array of vault nodes, read as insights the way the vault
// reads them. The pages come one per domain in ascending domain order, each
// with a title and a body, citing only insights that were given.
#include "qm_vault/wiki_pages.h"

#include <set>

#include "page_nodes.h"
#include "qm_vault/insights.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto nodes = qm_fuzz::page_nodes(qm_fuzz::text_of(data, size));
  if (!nodes) return 0;
  std::vector<qm_vault::InsightNode> insights;
  std::set<std::string> ids;
  for (const auto& node : *nodes) {
    if (auto insight = qm_vault::insight_from_vault_node(node)) {
      ids.insert(insight->second.id);
      insights.push_back(std::move(insight->second));
    }
  }
  const auto pages = qm_vault::build_wiki_pages(insights, 1791883800000);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) FUZZ_CHECK(pages[i - 1].domain < pages[i].domain);
    FUZZ_CHECK(!pages[i].title.empty() && !pages[i].body.empty());
    for (const auto& ref : pages[i].evidence_refs) FUZZ_CHECK(ids.contains(ref));
  }
  return 0;
}
