// Visit transcripts from the mobile app, read as JSON and normalised into
// nodes. The same transcript always gives the same nodes, and no two nodes
// of one transcript share an id.
#include <set>
#include <string>

#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_ingestion/transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto transcript = qm_base::parse_json(qm_fuzz::text_of(data, size));
  if (!transcript) return 0;

  const auto nodes = qm_ingestion::normalize_transcript("issuer", "subject", *transcript);
  const auto again = qm_ingestion::normalize_transcript("issuer", "subject", *transcript);
  FUZZ_CHECK(nodes.size() == again.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    FUZZ_CHECK(!nodes[i].id.empty());
    FUZZ_CHECK(nodes[i].id == again[i].id);
    FUZZ_CHECK(nodes[i].payload == again[i].payload);
    FUZZ_CHECK(ids.insert(nodes[i].id).second);
  }
  return 0;
}
