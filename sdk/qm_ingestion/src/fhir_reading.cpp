// Shared loose readers of FHIR resources.
#include "fhir_reading.h"

namespace qm_ingestion::fhir {

std::optional<std::string> text_at(const Json& object, std::string_view key) {
  if (auto text = qm_base::get_str(object, key)) return std::string(*text);
  return std::nullopt;
}

const Json* first_of(const Json& object, std::string_view key) {
  const Json::array_t* array = qm_base::get_array(object, key);
  if (array == nullptr || array->empty()) return nullptr;
  return &array->front();
}

const Json& member_or_null(const Json& object, std::string_view key) {
  static const Json kNull;
  const Json* member = qm_base::get_member(object, key);
  return member == nullptr ? kNull : *member;
}

std::optional<std::string> codeable_text(const Json& cc) {
  if (auto text = text_at(cc, "text")) return text;
  if (const Json* coding = first_of(cc, "coding")) return text_at(*coding, "display");
  return std::nullopt;
}

std::optional<std::string> first_coding_code(const Json& cc) {
  if (const Json* coding = first_of(cc, "coding")) return text_at(*coding, "code");
  return std::nullopt;
}

std::optional<qm_protocol::PayloadCoding> parse_coding(const Json& coding) {
  auto system = text_at(coding, "system");
  auto code = text_at(coding, "code");
  if (!system || !code) return std::nullopt;
  return qm_protocol::PayloadCoding{std::move(*system), std::move(*code),
                                    text_at(coding, "display")};
}

std::vector<qm_protocol::PayloadCoding> collect_codings(const Json& codings) {
  std::vector<qm_protocol::PayloadCoding> out;
  const Json::array_t* array = qm_base::as_array(codings);
  if (array == nullptr) return out;
  for (const Json& element : *array) {
    if (auto coding = parse_coding(element)) out.push_back(std::move(*coding));
  }
  return out;
}

CanonicalNode base_node(std::string_view issuer_id, std::string_view subject,
                        std::string_view resource_type, std::string_view resource_id,
                        const std::optional<std::string>& time_text) {
  CanonicalNode node;
  node.id =
      std::string(issuer_id) + ":" + std::string(resource_type) + ":" + std::string(resource_id);
  node.subject_ref = std::string(subject);
  node.source_resource_type = std::string(resource_type);
  node.source_resource_id = std::string(resource_id);
  node.issuer_id = std::string(issuer_id);
  if (time_text) node.time = CanonicalTime{*time_text, *time_text};
  return node;
}

}  // namespace qm_ingestion::fhir
