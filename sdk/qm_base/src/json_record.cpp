// Record reading rules, their error texts, and the ordered JSON text writer.
#include "qm_base/json_record.h"

#include <algorithm>
#include <cmath>

#include "qm_base/numbers.h"

namespace qm_base {
namespace {

// A string as a diagnostic quotes it: in quotation marks, with the quotation
// mark, the backslash and control characters escaped.
std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// What a diagnostic says was found: null, boolean `true`, integer `7`,
// floating point `1.5`, string "x", sequence, map.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      std::string number = shortest_text(value.get<double>());
      if (number.find('.') == std::string::npos && std::isfinite(value.get<double>())) {
        number += ".0";
      }
      return "floating point `" + number + "`";
    }
    case Json::value_t::string:
      return "string " + debug_quoted(*value.get_ptr<const std::string*>());
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "value";
}

std::string backticked(std::string_view text) {
  std::string out = "`";
  out += text;
  out.push_back('`');
  return out;
}

}  // namespace

// ---- nodes -------------------------------------------------------------------------

// Pointers only matter for finding repeated keys; without any, skip building them.
JsonNode JsonNode::member(std::string_view key, const Json& member) const {
  if (duplicates_ == nullptr || duplicates_->empty()) return JsonNode(member);
  std::string pointer = pointer_;
  append_json_pointer_token(pointer, key);
  return JsonNode(member, duplicates_, std::move(pointer));
}

JsonNode JsonNode::element(std::size_t index, const Json& element) const {
  if (duplicates_ == nullptr || duplicates_->empty()) return JsonNode(element);
  std::string pointer = pointer_;
  pointer.push_back('/');
  pointer += std::to_string(index);
  return JsonNode(element, duplicates_, std::move(pointer));
}

// ---- error texts ---------------------------------------------------------------------

JsonError json_invalid_type(const Json& value, std::string_view expected) {
  return JsonError(JsonErrorKind::InvalidType,
                   describe(value) + ", expected " + std::string(expected));
}

JsonError json_invalid_value(const Json& value, std::string_view expected) {
  return JsonError(JsonErrorKind::InvalidValue,
                   describe(value) + ", expected " + std::string(expected));
}

JsonError json_missing_field(std::string_view field) {
  return JsonError(JsonErrorKind::MissingField, std::string(field));
}

JsonError json_duplicate_field(std::string_view field) {
  return JsonError(JsonErrorKind::DuplicateField, std::string(field));
}

JsonError json_invalid_length(std::size_t length, std::string_view expected) {
  return JsonError(JsonErrorKind::InvalidLength,
                   std::to_string(length) + ", expected " + std::string(expected));
}

JsonError json_unknown_variant(std::string_view variant, std::span<const std::string_view> texts) {
  std::string detail = backticked(variant) + ", expected ";
  if (texts.empty()) {
    detail += "there are no variants";
  } else if (texts.size() == 1) {
    detail += backticked(texts[0]);
  } else if (texts.size() == 2) {
    detail += backticked(texts[0]) + " or " + backticked(texts[1]);
  } else {
    detail += "one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) detail += ", ";
      detail += backticked(texts[i]);
    }
  }
  return JsonError(JsonErrorKind::UnknownVariant, std::move(detail));
}

// ---- basic types ---------------------------------------------------------------------

Result<std::string, JsonError> JsonRead<std::string>::read(const JsonNode& node) {
  if (auto text = as_str(node.value())) return std::string(*text);
  return make_unexpected(json_invalid_type(node.value(), "a string"));
}

Result<bool, JsonError> JsonRead<bool>::read(const JsonNode& node) {
  if (auto value = as_bool(node.value())) return *value;
  return make_unexpected(json_invalid_type(node.value(), "a boolean"));
}

Result<double, JsonError> JsonRead<double>::read(const JsonNode& node) {
  if (auto value = as_f64(node.value())) return *value;
  return make_unexpected(json_invalid_type(node.value(), "f64"));
}

namespace json_detail {

Result<std::int64_t, JsonError> read_signed(const JsonNode& node, std::int64_t min,
                                            std::int64_t max, std::string_view expected) {
  const Json& value = node.value();
  if (!value.is_number_integer()) return make_unexpected(json_invalid_type(value, expected));
  auto v = as_i64(value);
  if (!v || *v < min || *v > max) return make_unexpected(json_invalid_value(value, expected));
  return *v;
}

Result<std::uint64_t, JsonError> read_unsigned(const JsonNode& node, std::uint64_t max,
                                               std::string_view expected) {
  const Json& value = node.value();
  if (!value.is_number_integer()) return make_unexpected(json_invalid_type(value, expected));
  auto v = as_u64(value);
  if (!v || *v > max) return make_unexpected(json_invalid_value(value, expected));
  return *v;
}

}  // namespace json_detail

// ---- enumerations --------------------------------------------------------------------

Result<std::size_t, JsonError> read_enum_index(const JsonNode& node,
                                               std::span<const std::string_view> texts) {
  const auto find = [&](std::string_view text) -> Result<std::size_t, JsonError> {
    auto found = std::find(texts.begin(), texts.end(), text);
    if (found == texts.end()) return make_unexpected(json_unknown_variant(text, texts));
    return static_cast<std::size_t>(found - texts.begin());
  };
  const Json& value = node.value();
  if (auto text = as_str(value)) return find(*text);
  if (const Json::object_t* object = as_object(value)) {
    if (object->size() != 1) {
      return make_unexpected(
          JsonError(JsonErrorKind::InvalidValue, "map, expected map with a single key"));
    }
    const auto& [key, member] = *object->begin();
    QM_TRY_ASSIGN(const std::size_t index, find(key));
    if (!member.is_null()) return make_unexpected(json_invalid_type(member, "unit"));
    return index;
  }
  return make_unexpected(JsonError(JsonErrorKind::Other, "expected value"));
}

// ---- records -------------------------------------------------------------------------

Result<RecordReader, JsonError> RecordReader::open(const JsonNode& node,
                                                   std::string_view record_name,
                                                   std::span<const std::string_view> fields) {
  const Json& value = node.value();
  if (value.is_object()) {
    if (const JsonDuplicates* duplicates = node.duplicates()) {
      for (const std::string& key : duplicates->keys_at(node.pointer())) {
        if (std::find(fields.begin(), fields.end(), key) != fields.end()) {
          return make_unexpected(json_duplicate_field(key));
        }
      }
    }
    return RecordReader(node, record_name, fields, /*positional=*/false);
  }
  if (value.is_array()) {
    if (value.size() > fields.size()) {
      return make_unexpected(json_invalid_length(value.size(), "fewer elements in array"));
    }
    return RecordReader(node, record_name, fields, /*positional=*/true);
  }
  return make_unexpected(json_invalid_type(value, "struct " + std::string(record_name)));
}

std::optional<JsonNode> RecordReader::field(std::string_view name) const {
  auto found = std::find(fields_.begin(), fields_.end(), name);
  if (found == fields_.end()) {
    throw ProgrammingError("record reader asked for a field its record does not declare");
  }
  if (positional_) {
    const auto position = static_cast<std::size_t>(found - fields_.begin());
    const auto& array = *as_array(node_.value());
    if (position >= array.size()) return std::nullopt;
    return node_.element(position, array[position]);
  }
  const Json* member = get_member(node_.value(), name);
  if (member == nullptr) return std::nullopt;
  return node_.member(name, *member);
}

JsonError RecordReader::missing(std::string_view name) const {
  if (positional_) {
    return json_invalid_length(node_.value().size(), "struct " + std::string(record_name_) +
                                                         " with " + std::to_string(fields_.size()) +
                                                         " elements");
  }
  return json_missing_field(name);
}

// ---- writer --------------------------------------------------------------------------

void JsonWriter::before_value() {
  if (done_) throw ProgrammingError("JSON writer: a second value after a complete one");
  if (frames_.empty()) return;
  if (frames_.back() == Frame::kObject) {
    if (!key_pending_) throw ProgrammingError("JSON writer: object value without a key");
    key_pending_ = false;
    return;
  }
  if (!first_in_frame_) out_.push_back(',');
  first_in_frame_ = false;
}

JsonWriter& JsonWriter::key(std::string_view key) {
  if (frames_.empty() || frames_.back() != Frame::kObject || key_pending_) {
    throw ProgrammingError("JSON writer: key outside an object or two keys in a row");
  }
  if (!first_in_frame_) out_.push_back(',');
  first_in_frame_ = false;
  write_json_string(out_, key);
  out_.push_back(':');
  key_pending_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  frames_.push_back(Frame::kObject);
  first_in_frame_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  frames_.push_back(Frame::kArray);
  first_in_frame_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  if (frames_.empty() || frames_.back() != Frame::kObject || key_pending_) {
    throw ProgrammingError("JSON writer: end_object without an open object");
  }
  out_.push_back('}');
  frames_.pop_back();
  first_in_frame_ = false;
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  if (frames_.empty() || frames_.back() != Frame::kArray) {
    throw ProgrammingError("JSON writer: end_array without an open array");
  }
  out_.push_back(']');
  frames_.pop_back();
  first_in_frame_ = false;
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  write_json_string(out_, text);
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  before_value();
  out_ += json_number_text(value);
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::json(const Json& value) {
  before_value();
  out_ += json_text(value);
  if (frames_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view text) {
  before_value();
  out_ += text;
  if (frames_.empty()) done_ = true;
  return *this;
}

std::string JsonWriter::take() {
  if (!done_) throw ProgrammingError("JSON writer: text taken before its value was complete");
  std::string out = std::move(out_);
  out_.clear();
  frames_.clear();
  first_in_frame_ = true;
  key_pending_ = false;
  done_ = false;
  return out;
}

}  // namespace qm_base
