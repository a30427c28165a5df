// The emergency card from vault nodes that came from outside: the input is a
// JSON array of nodes served by fixed records (Claim, Person and Signal
// queries; lab results from nodes of type "Lab"), and the card is built
// identified and, under each name style, de-identified. Every page passes
// the shared page checks.
#include "page_nodes.h"
#include "qm_vault/emergency_card.h"

namespace {

using namespace qm_vault::emergency;

class FixedRecords final : public EmergencyRecords {
 public:
  explicit FixedRecords(std::vector<DecryptedNode> nodes) : nodes_(std::move(nodes)) {
    for (const auto& node : nodes_) {
      if (node.node_type != "Lab") continue;
      EmergencyLab lab;
      lab.analyte_key = qm_base::get_str(node.payload, "analyte_key").value_or("");
      lab.display_name = qm_base::get_str(node.payload, "display_name").value_or("");
      lab.value = qm_base::get_f64(node.payload, "value").value_or(0.0);
      if (auto unit = qm_base::get_str(node.payload, "unit")) lab.unit = std::string(*unit);
      if (auto flag = qm_base::get_str(node.payload, "abnormal_flag")) {
        lab.abnormal_flag = std::string(*flag);
      }
      lab.taken_at_ms = qm_base::get_i64(node.payload, "taken_at_ms").value_or(0);
      labs_.push_back(std::move(lab));
    }
  }

  VaultResult<std::vector<DecryptedNode>> query_nodes_union(
      const qm_vault_core::NodeQuery& query) override {
    std::vector<DecryptedNode> out;
    for (const auto& node : nodes_) {
      if (query.node_type && node.node_type != *query.node_type) continue;
      if (!query.include_inactive && node.status != "active") continue;
      if (query.source_kind && node.source_kind != *query.source_kind) continue;
      out.push_back(node);
      if (query.limit && out.size() >= *query.limit) break;
    }
    return out;
  }
  VaultResult<std::vector<DecryptedNode>> query_vault_nodes(
      const qm_vault_core::NodeQuery& query) override {
    return query_nodes_union(query);
  }
  VaultResult<std::vector<EmergencyLab>> latest_lab_results() override { return labs_; }
  VaultResult<std::vector<std::string>> names_to_scrub() override {
    return std::vector<std::string>{std::string(qm_fuzz::kPlantedName)};
  }
  qm_vault_core::Key32 vault_secret(std::string_view) const override {
    qm_vault_core::Key32 key;
    for (auto& b : key.span()) b = 0x42;
    return key;
  }

 private:
  std::vector<DecryptedNode> nodes_;
  std::vector<EmergencyLab> labs_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto nodes = qm_fuzz::page_nodes(qm_fuzz::text_of(data, size));
  if (!nodes) return 0;
  FixedRecords records(std::move(*nodes));
  HtmlRenderOptions options;
  options.generated_at = "2026-10-13 09:30 UTC";
  auto page = render_emergency_card_html(records, options);
  FUZZ_CHECK(page.has_value());
  qm_fuzz::check_page(*page, false);
  options.deidentify = true;
  for (const auto style : {NameStyle::Pseudonym, NameStyle::Initials, NameStyle::Placeholder}) {
    options.name_style = style;
    auto deidentified = render_emergency_card_html(records, options);
    FUZZ_CHECK(deidentified.has_value());
    qm_fuzz::check_page(*deidentified, true);
  }
  return 0;
}
