// Strict readers of registry input nodes and edges and of recovery kit
// payloads.
#include "qm_vault/input_records.h"

#include <nlohmann/json.hpp>

#include "qm_base/json.h"
#include "qm_base/record.h"

namespace {

// The kit as the reader sees it, before its words move into secret storage.
struct KitPayloadText {
  std::uint8_t v = 0;
  std::string kit_id;
  std::int64_t created_at = 0;
  std::uint64_t key_epoch = 0;
  std::uint32_t phrase_version = 0;
  std::vector<std::string> words;
};

}  // namespace

template <>
struct qm_base::RecordFields<qm_vault::InputNode> {
  using N = qm_vault::InputNode;
  static constexpr std::string_view name = "InputNode";
  static inline const auto fields = std::tuple{
      qm_base::required("node_id", &N::node_id),
      qm_base::defaulted("node_type", &N::node_type),
      qm_base::defaulted("node_class", &N::node_class),
      qm_base::defaulted("ring", &N::ring),
      qm_base::defaulted("status", &N::status),
      qm_base::defaulted("payload_json", &N::payload_json),
      qm_base::optional("source_kind", &N::source_kind),
      qm_base::defaulted("created_at", &N::created_at),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::InputEdge> {
  using E = qm_vault::InputEdge;
  static constexpr std::string_view name = "InputEdge";
  static inline const auto fields = std::tuple{
      qm_base::defaulted("from_node_id", &E::from_node_id),
      qm_base::defaulted("to_node_id", &E::to_node_id),
      qm_base::defaulted("edge_type", &E::edge_type),
  };
};

template <>
struct qm_base::RecordFields<KitPayloadText> {
  static constexpr std::string_view name = "KitPayload";
  static inline const auto fields = std::tuple{
      qm_base::required("v", &KitPayloadText::v),
      qm_base::required("kit_id", &KitPayloadText::kit_id),
      qm_base::required("created_at", &KitPayloadText::created_at),
      qm_base::required("key_epoch", &KitPayloadText::key_epoch),
      qm_base::required("phrase_version", &KitPayloadText::phrase_version),
      qm_base::required("words", &KitPayloadText::words),
  };
};

namespace qm_vault {
namespace {

// Wipes every text of a parse tree (keys included) before it is freed.
void wipe_tree(qm_base::Json& value) noexcept {
  if (auto* text = value.get_ptr<std::string*>()) {
    qm_base::wipe(*text);
  } else if (auto* array = value.get_ptr<qm_base::Json::array_t*>()) {
    for (qm_base::Json& element : *array) wipe_tree(element);
  } else if (auto* object = value.get_ptr<qm_base::Json::object_t*>()) {
    for (auto& member : *object) wipe_tree(member.second);
  }
}

// The error's detail without any quoted value: a type or value complaint
// about a kit field must not carry a recovery word.
qm_base::JsonError without_values(const qm_base::JsonError& error) {
  std::string detail;
  bool quoted = false;
  for (char c : error.detail) {
    if (c == '"') {
      if (!quoted) detail += "\"…\"";
      quoted = !quoted;
      continue;
    }
    if (!quoted) detail += c;
  }
  qm_base::JsonError out = error;
  out.detail = std::move(detail);
  return out;
}

}  // namespace

qm_base::Result<std::vector<InputNode>, qm_base::JsonError> read_input_nodes(
    std::string_view text) {
  return qm_base::read_json_text<std::vector<InputNode>>(text);
}

qm_base::Result<std::vector<InputEdge>, qm_base::JsonError> read_input_edges(
    std::string_view text) {
  return qm_base::read_json_text<std::vector<InputEdge>>(text);
}

qm_base::Result<KitPayload, qm_base::JsonError> read_kit_payload(std::string_view bytes) {
  auto parsed = qm_base::parse_json_recording_duplicates(bytes, qm_base::kJsonMaxDepth);
  if (!parsed) return tl::make_unexpected(without_values(parsed.error()));
  auto read = qm_base::JsonRead<KitPayloadText>::read(
      qm_base::JsonNode(parsed->value, &parsed->duplicates, std::string()));
  wipe_tree(parsed->value);
  if (!read) return tl::make_unexpected(without_values(read.error()));
  KitPayloadText& text = *read;
  KitPayload kit;
  kit.v = text.v;
  kit.kit_id = std::move(text.kit_id);
  kit.created_at = text.created_at;
  kit.key_epoch = text.key_epoch;
  kit.phrase_version = text.phrase_version;
  kit.words.reserve(text.words.size());
  for (std::string& word : text.words) {
    kit.words.push_back(qm_base::SecretBytes::from_string(word));
    qm_base::wipe(word);
  }
  return kit;
}

}  // namespace qm_vault
