// The core's JSON model, its strict reader and writer, and lenient member access.
//
// `Json` is nlohmann's default value type: objects keep their members in
// ascending byte order of the keys, so a record turned into a value and printed
// always shows sorted keys. Text from outside is read only through
// `parse_json` / `parse_json_recording_duplicates`, never through nlohmann's
// own `parse`: ours bounds the nesting, refuses numbers that are not finite,
// refuses ill-formed UTF-8 and lone surrogate escapes, refuses anything but
// white space after the value, and sees object keys given twice (which a
// `Json` object cannot hold).
//
// Payload members are often read leniently: the `get_*` helpers return nothing
// when the member is missing or has another JSON type. Nothing here throws.
//
// Thread safety: every function is pure; a `Json` may be read from many
// threads at once as long as nobody changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/result.h"

namespace qm_base {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects the reader accepts: 128 levels are
// read, a 129th is refused ("recursion limit exceeded").
inline constexpr std::size_t kJsonMaxDepth = 128;

// The ways a JSON read fails. The parser's cases come first, then the record
// reader's (json_record.h), whose texts follow one fixed wording.
enum class JsonErrorKind : std::uint8_t {
  Syntax,            // the text is not JSON; detail: position and reason
  DepthLimit,        // nesting deeper than the limit
  NumberOutOfRange,  // a number too large to be finite
  DuplicateKey,      // an object key given twice; detail: the key
  InvalidType,       // detail: "<found>, expected <what>"
  InvalidValue,      // detail: "<found>, expected <what>"
  MissingField,      // detail: the field name
  DuplicateField,    // detail: the field name
  InvalidLength,     // detail: "N, expected <what>"
  UnknownVariant,    // detail: "`v`, expected <list>"
  Other,             // detail: the whole sentence
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::JsonErrorKind> {
  using K = qm_base::JsonErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Syntax, "syntax", "{}"},
      {K::DepthLimit, "depth_limit", "recursion limit exceeded"},
      {K::NumberOutOfRange, "number_out_of_range", "number out of range"},
      {K::DuplicateKey, "duplicate_key", "duplicate key `{}`"},
      {K::InvalidType, "invalid_type", "invalid type: {}"},
      {K::InvalidValue, "invalid_value", "invalid value: {}"},
      {K::MissingField, "missing_field", "missing field `{}`"},
      {K::DuplicateField, "duplicate_field", "duplicate field `{}`"},
      {K::InvalidLength, "invalid_length", "invalid length {}"},
      {K::UnknownVariant, "unknown_variant", "unknown variant {}"},
      {K::Other, "other", "{}"},
  };
};

namespace qm_base {

// A failed JSON read. Syntax errors of the parser never quote the input (it
// may hold secrets); the record reader's type errors name a mistyped string
// value and an unknown enumeration text, as their fixed wording requires.
struct JsonError : Error<JsonErrorKind> {
  using Error::Error;
};

// Object keys that occurred more than once while parsing, per object. An object
// is named by its JSON Pointer (RFC 6901) from the document root ("" is the
// root itself, "/lines/0/claim" a nested object). Keys are listed in the order
// of their repeated occurrence, once per repeat.
class JsonDuplicates {
 public:
  bool empty() const noexcept { return by_object_.empty(); }

  // Returns the repeated keys of the object at `pointer`; empty when it had none.
  std::span<const std::string> keys_at(std::string_view pointer) const;

  // Records that `key` occurred again in the object at `pointer`.
  void add(std::string pointer, std::string key);

  // Forgets the repeated keys of the object at `pointer` and of every object
  // inside it (used when a repeated key replaces the value that held them).
  void erase_within(std::string_view pointer);

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> by_object_;
};

// A parsed document together with the keys it repeated. For a repeated key the
// value stays that of its last occurrence.
struct ParsedJson {
  Json value;
  JsonDuplicates duplicates;
};

// Reads one JSON text strictly: surrounding white space only, nesting at most
// `max_depth`, finite numbers only, valid UTF-8, and no object key given twice.
// Integers that fit 64 bits stay integers (unsigned when non-negative); others
// become doubles.
// Returns the value, or a JsonError: "duplicate key `k`" for a repeated key,
// "number out of range" for a number too large to be finite, "recursion limit
// exceeded" for deeper nesting, otherwise the syntax error with its line and
// column.
Result<Json, JsonError> parse_json(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// As `parse_json`, but a repeated key is not an error: it is listed in the
// result's `duplicates` (so a record reader can refuse only repeated fields and
// let repeated unknown keys pass) and the last occurrence's value is kept.
Result<ParsedJson, JsonError> parse_json_recording_duplicates(
    std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// Compact text of a value: no white space, members in the object's (ascending
// byte) order, strings escaped as `write_json_string` does, integers in plain
// decimal, doubles by `json_number_text` (numbers.h: 1.0, 1e+16, 1e-6; a
// double that is not finite as null). Never fails.
//
// Object keys are escaped like strings unless `keys` is kVerbatim, which
// writes their bytes between the quotation marks unchanged: a signed canonical
// form that fixed that rule long ago; use it only where a stored or signed
// format requires it.
enum class JsonKeys : std::uint8_t { kEscaped, kVerbatim };
std::string json_text(const Json& value, JsonKeys keys = JsonKeys::kEscaped);

// Appends `text` as a JSON string literal: quotation mark and backslash
// escaped, \b \t \n \f \r for those controls, other characters below U+0020 as
// \u00XX with lower-case hex, everything else (including "/", U+007F and all
// non-ASCII) as its UTF-8 bytes unchanged. Ill-formed UTF-8 is written as
// U+FFFD per maximal ill-formed subsequence, so the output always reads back.
void write_json_string(std::string& out, std::string_view text);

// Appends `token` escaped as one JSON Pointer reference token ("~" -> "~0",
// "/" -> "~1").
void append_json_pointer_token(std::string& pointer, std::string_view token);

// RFC 6901 lookup. "" is `root` itself; otherwise the pointer must begin with
// "/"; "~0" and "~1" are unescaped; an array index is "0" or a decimal without
// leading zeros or sign that lies inside the array ("-" never matches).
// Returns the addressed value, or nullptr when the pointer is malformed or
// names nothing. The result points into `root`.
const Json* json_pointer(const Json& root, std::string_view pointer) noexcept;

// Typed views of one value. Each returns nothing when `value` has another JSON
// type (null included).
//   as_str: a string. as_bool: true or false.
//   as_i64: an integer that fits int64 (a double never counts).
//   as_u64: a non-negative integer that fits uint64.
//   as_f64: any number; an integer becomes the nearest double.
//   as_array / as_object: the container, pointing into `value`.
std::optional<std::string_view> as_str(const Json& value) noexcept;
std::optional<bool> as_bool(const Json& value) noexcept;
std::optional<std::int64_t> as_i64(const Json& value) noexcept;
std::optional<std::uint64_t> as_u64(const Json& value) noexcept;
std::optional<double> as_f64(const Json& value) noexcept;
const Json::array_t* as_array(const Json& value) noexcept;
const Json::object_t* as_object(const Json& value) noexcept;

// The member `key` of `object`, or nullptr when `object` is not an object or
// has no such member. The result points into `object`.
const Json* get_member(const Json& object, std::string_view key) noexcept;

// Lenient member reads: a member that is missing, or whose JSON type does not
// fit (see the as_* views), counts as missing and gives nothing.
std::optional<std::string_view> get_str(const Json& object, std::string_view key) noexcept;
std::optional<bool> get_bool(const Json& object, std::string_view key) noexcept;
std::optional<std::int64_t> get_i64(const Json& object, std::string_view key) noexcept;
std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key) noexcept;
std::optional<double> get_f64(const Json& object, std::string_view key) noexcept;
const Json::array_t* get_array(const Json& object, std::string_view key) noexcept;
const Json::object_t* get_object(const Json& object, std::string_view key) noexcept;

}  // namespace qm_base
