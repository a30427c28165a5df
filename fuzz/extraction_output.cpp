// The document-extraction model's output: an object of "spans", "relations"
// and "entities", each read with the strict record reader. What reads writes
// back to the same records, and becomes claims: one edge per claim from the
// document node, and claim ids unique within each path.
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_base/time.h"
#include "qm_ingestion/extraction.h"

namespace {

template <typename T>
std::vector<T> read_list(const qm_base::Json& output, std::string_view key) {
  const qm_base::Json* member = qm_base::get_member(output, key);
  if (member == nullptr) return {};
  auto list = qm_base::read_json_value<std::vector<T>>(*member);
  if (!list) return {};
  auto again = qm_base::read_json_text<std::vector<T>>(qm_base::to_json_text(*list));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *list);
  return std::move(*list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto output = qm_base::parse_json(qm_fuzz::text_of(data, size));
  if (!output || !output->is_object()) return 0;

  const auto spans = read_list<qm_ingestion::ExtractionSpan>(*output, "spans");
  const auto relations = read_list<qm_ingestion::ExtractionRelation>(*output, "relations");
  const auto entities = read_list<qm_ingestion::ExtractionEntity>(*output, "entities");
  if (const auto* diagnostics = qm_base::get_member(*output, "diagnostics")) {
    (void)qm_base::read_json_value<qm_ingestion::ExtractionDiagnostics>(*diagnostics);
  }

  const qm_base::FixedClock clock = qm_base::FixedClock::at_unix_millis(1700000000000);
  const auto result = qm_ingestion::create_claims_from_extraction("doc-1", "", spans, relations,
                                                                  0.5, "issuer", "subject", clock);
  FUZZ_CHECK(result.claims.size() == result.edges.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < result.claims.size(); ++i) {
    FUZZ_CHECK(result.edges[i].from_node_id == "doc-1");
    FUZZ_CHECK(result.edges[i].to_node_id == result.claims[i].id);
    FUZZ_CHECK(ids.insert(result.claims[i].id).second);
  }

  const auto claims =
      qm_ingestion::create_claim_nodes("doc-1", entities, "issuer", "subject", clock);
  FUZZ_CHECK(claims.size() == entities.size());
  for (const auto& claim : claims) FUZZ_CHECK(ids.insert(claim.id).second);
  return 0;
}
