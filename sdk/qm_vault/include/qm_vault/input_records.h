// The records the vault reads straight from JSON text: the node and edge
// records of the longitudinal registry projection (`InputNode`,
// `InputEdge`), and the contents of a recovery kit (`KitPayload`).
//
// A record is an object (keys matched byte for byte, unknown keys skipped
// however deep, a repeated field refused, the first missing required field
// named) or an array of its values in declared order. Integers must be JSON
// integers within the field's range; texts JSON strings.
//
// The kit's recovery words are secret: a KitPayload wipes them when it is
// destroyed, and no error of the kit reader quotes a value it read.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/result.h"

namespace qm_vault {

struct InputNode {
  std::string node_id;
  std::string node_type;
  std::string node_class;
  std::string ring;
  std::string status;
  std::string payload_json;  // the payload as JSON text, unparsed
  std::optional<std::string> source_kind;
  std::int64_t created_at = 0;
};

struct InputEdge {
  std::string from_node_id;
  std::string to_node_id;
  std::string edge_type;
};

struct KitPayload {
  std::uint8_t v = 0;
  std::string kit_id;
  std::int64_t created_at = 0;
  std::uint64_t key_epoch = 0;
  std::uint32_t phrase_version = 0;
  std::vector<std::string> words;  // the recovery words: secret

  KitPayload() = default;
  KitPayload(const KitPayload&) = default;
  KitPayload(KitPayload&&) noexcept = default;
  KitPayload& operator=(const KitPayload& other);
  KitPayload& operator=(KitPayload&& other) noexcept;
  ~KitPayload();

 private:
  void wipe_words() noexcept;
};

// The nodes of a JSON array text, in array order, or the reader's error
// (with its line and column for syntax errors; "trailing characters" after
// the array).
[[nodiscard]] qm_base::Result<std::vector<InputNode>, qm_base::JsonError> read_input_nodes(
    std::string_view text);
// The edges of a JSON array text, in array order, or the reader's error.
[[nodiscard]] qm_base::Result<std::vector<InputEdge>, qm_base::JsonError> read_input_edges(
    std::string_view text);
// The kit payload in the decrypted kit bytes, or the reader's error. An
// error names fields and positions, never a value: a mistyped or
// out-of-range value is reported without quoting it.
[[nodiscard]] qm_base::Result<KitPayload, qm_base::JsonError> read_kit_payload(
    std::span<const std::uint8_t> bytes);

}  // namespace qm_vault

template <>
struct qm_base::RecordFields<qm_vault::InputNode> {
  using R = qm_vault::InputNode;
  static constexpr std::string_view name = "InputNode";
  static inline const auto fields = std::tuple{
      qm_base::required("node_id", &R::node_id),
      qm_base::defaulted("node_type", &R::node_type),
      qm_base::defaulted("node_class", &R::node_class),
      qm_base::defaulted("ring", &R::ring),
      qm_base::defaulted("status", &R::status),
      qm_base::defaulted("payload_json", &R::payload_json),
      qm_base::optional("source_kind", &R::source_kind),
      qm_base::defaulted("created_at", &R::created_at),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::InputEdge> {
  using R = qm_vault::InputEdge;
  static constexpr std::string_view name = "InputEdge";
  static inline const auto fields = std::tuple{
      qm_base::defaulted("from_node_id", &R::from_node_id),
      qm_base::defaulted("to_node_id", &R::to_node_id),
      qm_base::defaulted("edge_type", &R::edge_type),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::KitPayload> {
  using R = qm_vault::KitPayload;
  static constexpr std::string_view name = "KitPayload";
  static inline const auto fields = std::tuple{
      qm_base::required("v", &R::v),
      qm_base::required("kit_id", &R::kit_id),
      qm_base::required("created_at", &R::created_at),
      qm_base::required("key_epoch", &R::key_epoch),
      qm_base::required("phrase_version", &R::phrase_version),
      qm_base::required("words", &R::words),
  };
};
