// The longitudinal registry from node and edge texts that came from outside:
// the input is the nodes text, a NUL byte and the edges text. A projection
// either refuses the nodes with a reason or answers a JSON document whose
// counts equal the lengths of its lists.
#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_vault/longitudinal.h"

namespace {

// At most this many nodes are projected from one input, so that a run stays short.
constexpr std::size_t kMaxNodes = 64;

void check_count(const qm_base::Json& registry, const char* list) {
  const auto* counts = qm_base::get_object(registry, "counts");
  const auto* items = qm_base::get_array(registry, list);
  FUZZ_CHECK(counts != nullptr && items != nullptr);
  const auto count = counts->find(list);
  FUZZ_CHECK(count != counts->end() && count->second.is_number_unsigned());
  FUZZ_CHECK(count->second.get<std::uint64_t>() == items->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [nodes, edges] = qm_fuzz::split_at_nul(qm_fuzz::text_of(data, size));
  if (auto parsed = qm_base::parse_json(nodes); parsed && parsed->is_array()) {
    if (parsed->size() > kMaxNodes) return 0;
  }
  auto projected = qm_vault::longitudinal::project_longitudinal_registry(nodes, edges, {});
  if (!projected) {
    FUZZ_CHECK(!projected.error().message().empty());
    return 0;
  }
  auto document = qm_base::parse_json(*projected);
  FUZZ_CHECK(document.has_value() && document->is_object());
  const auto* registry = qm_base::get_member(*document, "registry");
  FUZZ_CHECK(registry != nullptr && registry->is_object());
  for (const char* list : {"nodes", "provenance_records", "collections", "citations"}) {
    check_count(*registry, list);
  }
  return 0;
}
