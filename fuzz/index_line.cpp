// History index lines from outside: the record readers of every line record,
// and the line built from a vault node whose payload is the input. A record
// that reads writes back (as text and as a value) to the same record.
#include "qm_domain/index_line.h"

#include <string>

#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto record = qm_domain::deserialize_text<T>(text);
  if (!record) return;
  const std::string written = qm_domain::serialize_text(*record);
  auto again = qm_domain::deserialize_text<T>(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *record);
  auto from_value = qm_domain::deserialize<T>(qm_domain::serialize(*record));
  FUZZ_CHECK(from_value.has_value());
  FUZZ_CHECK(*from_value == *record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  round_trip<qm_domain::IndexLine>(text);
  round_trip<qm_domain::LineClaim>(text);
  round_trip<qm_domain::LinePlacement>(text);
  round_trip<qm_domain::LineCoding>(text);
  round_trip<qm_domain::IndexContent>(text);
  if (auto kind = qm_domain::deserialize_text<qm_domain::EntryKind>(text)) {
    FUZZ_CHECK(qm_domain::deserialize<qm_domain::EntryKind>(qm_domain::serialize(*kind)) == *kind);
  }

  // The input as the payload of a vault node.
  auto payload = qm_base::parse_json(text);
  if (!payload) return 0;
  static constexpr std::string_view kTypes[] = {"Claim", "Signal", "Encounter", "Document",
                                                "Observation"};
  const std::string_view node_type = kTypes[size % std::size(kTypes)];
  auto digest = qm_domain::statement_digest_key(*payload);
  const qm_domain::LineNode node{
      "n-1",      node_type,
      "clinical", "0000000000000000000000000000000000000000000000000000000000000000",
      "dedup",    digest ? std::optional<std::string_view>(*digest) : std::nullopt};
  const qm_domain::LinePlacement placement{"cardiovascular", "heart", {"metabolic"}};
  for (bool with_values : {false, true}) {
    const qm_domain::IndexLine line = qm_domain::index_line_from_node(
        node, *payload, with_values ? &placement : nullptr, with_values);
    FUZZ_CHECK(qm_base::count_code_points(line.label) <= 120);
    FUZZ_CHECK(qm_base::is_valid_utf8(line.label));
    const std::string written = qm_domain::serialize_text(line);
    auto again = qm_domain::deserialize_text<qm_domain::IndexLine>(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == line);
  }
  (void)qm_domain::entry_label("fallback", *payload);
  if (auto kind = qm_domain::derive_claim_kind(*payload, "")) {
    (void)qm_domain::claim_family(*kind);
    (void)qm_domain::own_status_field(*kind);
  }
  if (auto statement = qm_base::get_str(*payload, "statement")) {
    (void)qm_domain::statement_key(*statement, "medication");
    (void)qm_domain::statement_key(*statement, "condition");
  }
  return 0;
}
