// Records read straight from JSON text: the nodes and edges of the
// longitudinal registry projection, and the contents of a decrypted recovery
// kit. The readers are strict (unknown keys skipped, repeated or missing
// fields refused, the positional array form accepted, nothing after the
// value but white space) and keep nothing.
//
// A kit's recovery words are secrets: they are held in SecretBytes, the
// parse tree they came from is wiped, and no error text ever quotes a value
// of the kit.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json_record.h"
#include "qm_base/result.h"
#include "qm_base/secret.h"

namespace qm_vault {

struct InputNode {
  std::string node_id;
  std::string node_type;
  std::string node_class;
  std::string ring;
  std::string status;
  std::string payload_json;  // not parsed here
  std::optional<std::string> source_kind;
  std::int64_t created_at = 0;

  friend bool operator==(const InputNode&, const InputNode&) = default;
};

struct InputEdge {
  std::string from_node_id;
  std::string to_node_id;
  std::string edge_type;

  friend bool operator==(const InputEdge&, const InputEdge&) = default;
};

struct KitPayload {
  std::uint8_t v = 0;
  std::string kit_id;
  std::int64_t created_at = 0;
  std::uint64_t key_epoch = 0;
  std::uint32_t phrase_version = 0;
  std::vector<qm_base::SecretBytes> words;
};

// The nodes of a JSON array of node records, in order; or the reader's error.
qm_base::Result<std::vector<InputNode>, qm_base::JsonError> read_input_nodes(std::string_view text);

// The edges of a JSON array of edge records, in order; or the reader's error.
qm_base::Result<std::vector<InputEdge>, qm_base::JsonError> read_input_edges(std::string_view text);

// The kit payload of decrypted kit bytes; or the reader's error, whose text
// names what was wrong but never quotes a value of the kit.
qm_base::Result<KitPayload, qm_base::JsonError> read_kit_payload(std::string_view bytes);

}  // namespace qm_vault
