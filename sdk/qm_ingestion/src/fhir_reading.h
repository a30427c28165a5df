// What every FHIR normaliser shares: the loose readers of codings and
// concepts, the base of a node built from a resource, and the extensions
// object. Resources are read leniently: a key counts only when its value has
// the expected JSON kind; nothing here fails.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_ingestion/canonical.h"
#include "qm_protocol/schema_payload_builders.h"

namespace qm_ingestion::fhir {

using qm_base::Json;

// The timestamp used where a payload needs a time and the resource has none.
inline constexpr std::string_view kEpochTime = "1970-01-01T00:00:00Z";

// The text of a CodeableConcept: its "text", else the "display" of its first
// coding; none otherwise (only the first coding is consulted).
std::optional<std::string> codeable_text(const Json& cc);

// A coding with string "system" and "code"; "display" only when a string.
std::optional<qm_protocol::PayloadCoding> parse_coding(const Json& coding);

// `parse_coding` of every element in order, skipping those that do not parse.
// A value that is not an array gives an empty list.
std::vector<qm_protocol::PayloadCoding> collect_codings(const Json& codings);

// The string member `key` of `object` as an owned text.
std::optional<std::string> text_at(const Json& object, std::string_view key);

// The first element of the array member `key`, or nullptr.
const Json* first_of(const Json& object, std::string_view key);

// The member `key`, or a null value when absent.
const Json& member_or_null(const Json& object, std::string_view key);

// "coding"[0]."code" of a cc.
std::optional<std::string> first_coding_code(const Json& cc);

// An ordered extensions object that only takes present values.
class Extensions {
 public:
  void put(std::string_view key, const std::optional<std::string>& value) {
    if (value) object_[std::string(key)] = *value;
  }
  void put_json(std::string_view key, Json value) { object_[std::string(key)] = std::move(value); }
  // The object, or none when it is empty.
  std::optional<Json> take() && {
    if (object_.empty()) return std::nullopt;
    return std::move(object_);
  }

 private:
  Json object_ = Json::object();
};

// A node with the identity of a resource: id "issuer:type:resource id",
// source type and id, issuer and subject; `time` from `time_text` in both
// event time and clinical date when present; empty metadata.
CanonicalNode base_node(std::string_view issuer_id, std::string_view subject,
                        std::string_view resource_type, std::string_view resource_id,
                        const std::optional<std::string>& time_text);

}  // namespace qm_ingestion::fhir
