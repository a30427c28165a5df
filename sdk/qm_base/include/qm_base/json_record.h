// Strict typed reading and ordered writing of the core's JSON records.
//
// A record has named fields in a declaration order. Its JSON form is an object
// whose keys are the field names; readers also accept an array holding the
// fields in declaration order. Reading follows one set of rules everywhere:
//   - keys that name no field are skipped with their value, whatever it is;
//   - a field key given twice in one object is refused ("duplicate field `k`"),
//     also when the first value was null or both are equal (this needs the
//     duplicate list of the parse, so it is seen when reading from text);
//   - a required field that is absent is refused ("missing field `k`"); in the
//     array form "invalid length N, expected struct R with M elements", N being
//     the number of elements present;
//   - an array longer than the record is refused ("invalid length N, expected
//     fewer elements in array");
//   - an optional field reads null or absence as no value;
//   - an enumeration reads from its text, or from an object whose one key is
//     that text and whose value is null;
//   - a value of the wrong JSON type is refused as "invalid type: <found>,
//     expected <what>", an integer out of range as "invalid value: integer
//     `n`, expected <type>".
// Messages carry no position; a syntax error of the text carries its own.
// When several faults meet in one record, the reader reports them in this
// order: shape of the value, repeated field, then the fields in the order the
// caller reads them.
//
// Use: specialise `JsonRead<T>` for each record, built on `RecordReader`:
//
//   template <> struct qm_base::JsonRead<LineCoding> {
//     static qm_base::Result<LineCoding, qm_base::JsonError> read(const qm_base::JsonNode& n) {
//       static constexpr std::string_view kFields[] = {"system", "code"};
//       QM_TRY_ASSIGN(const auto r, qm_base::RecordReader::open(n, "LineCoding", kFields));
//       QM_TRY_ASSIGN(std::string system, r.required<std::string>("system"));
//       ...
//     }
//   };
//
// then `read_json_text<LineCoding>(text)`, `read_json_value<LineCoding>(v)`,
// and `r.required<std::vector<LineCoding>>("codings")` all work.
//
// Writing as text goes through `JsonWriter`, which keeps the order in which the
// caller writes keys (declaration order), unlike a `Json` object, which sorts.
//
// Thread safety: readers and writers are plain values used by one thread;
// reading keeps no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/result.h"

namespace qm_base {

// One value inside a parsed document, with what the reader needs to judge it:
// the duplicate keys met while parsing (nullptr when the value did not come
// from text) and the value's JSON Pointer within its document.
// The node refers to `value` and `duplicates`; both must outlive it.
class JsonNode {
 public:
  explicit JsonNode(const Json& value) noexcept : value_(&value) {}
  JsonNode(const Json& value, const JsonDuplicates* duplicates, std::string pointer)
      : value_(&value), duplicates_(duplicates), pointer_(std::move(pointer)) {}

  const Json& value() const noexcept { return *value_; }
  const JsonDuplicates* duplicates() const noexcept { return duplicates_; }
  // The value's JSON Pointer; kept only while the document has repeated keys
  // (otherwise empty, as nothing needs it).
  const std::string& pointer() const noexcept { return pointer_; }

  // The node of `member`, which is the member `key` of this object.
  JsonNode member(std::string_view key, const Json& member) const;
  // The node of `element`, which is element `index` of this array.
  JsonNode element(std::size_t index, const Json& element) const;

 private:
  const Json* value_;
  const JsonDuplicates* duplicates_ = nullptr;
  std::string pointer_;
};

// Error texts in the wording every record reader uses.
// "invalid type: <found>, expected <expected>", where <found> describes `value`:
// null, boolean `true`, integer `7`, floating point `1.5`, string "x",
// sequence, map.
JsonError json_invalid_type(const Json& value, std::string_view expected);
// "invalid value: <found>, expected <expected>".
JsonError json_invalid_value(const Json& value, std::string_view expected);
// "missing field `f`" / "duplicate field `f`".
JsonError json_missing_field(std::string_view field);
JsonError json_duplicate_field(std::string_view field);
// "invalid length N, expected <expected>".
JsonError json_invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `v`, expected <list>": the list is "`a`" for one text,
// "`a` or `b`" for two, "one of `a`, `b`, `c`" for more, "there are no
// variants" for none.
JsonError json_unknown_variant(std::string_view variant, std::span<const std::string_view> texts);

// How a type is read from a node. Specialise it for records and enumerations;
// `read` returns the value or the reader's error, and never throws.
template <class T, class Enable = void>
struct JsonRead;

// Reads `T` from `node`.
template <class T>
Result<T, JsonError> read_json(const JsonNode& node) {
  return JsonRead<T>::read(node);
}

// Reads `T` from an already parsed value (no duplicate keys can be seen there).
template <class T>
Result<T, JsonError> read_json_value(const Json& value) {
  return JsonRead<T>::read(JsonNode(value));
}

// Parses `text` strictly (see parse_json_recording_duplicates) and reads `T`
// from it, refusing repeated fields of every record on the way.
template <class T>
Result<T, JsonError> read_json_text(std::string_view text, std::size_t max_depth = kJsonMaxDepth) {
  QM_TRY_ASSIGN(const ParsedJson parsed, parse_json_recording_duplicates(text, max_depth));
  return JsonRead<T>::read(JsonNode(parsed.value, &parsed.duplicates, std::string()));
}

// One value of an enumeration and its JSON text.
template <class E>
struct EnumText {
  std::string_view text;
  E value;
};

// Reads the index into `texts` of an enumeration value written as a JSON
// string, or as an object whose single key is the text and whose value is null.
// Errors: unknown text -> json_unknown_variant; an object with no key or more
// than one -> "invalid value: map, expected map with a single key"; a non-null
// value in the object form -> "invalid type: <found>, expected unit"; any other
// JSON type -> "expected value".
Result<std::size_t, JsonError> read_enum_index(const JsonNode& node,
                                               std::span<const std::string_view> texts);

// Typed form of read_enum_index over a table of texts and values.
template <class E, std::size_t N>
Result<E, JsonError> read_enum(const JsonNode& node, const EnumText<E> (&table)[N]) {
  std::string_view texts[N];
  for (std::size_t i = 0; i < N; ++i) texts[i] = table[i].text;
  QM_TRY_ASSIGN(const std::size_t index,
                read_enum_index(node, std::span<const std::string_view>(texts, N)));
  return table[index].value;
}

// What an optional field reads when an array form ends before its position.
enum class ShortArray {
  kAbsent,  // the field has no value (the usual rule of the core's records)
  kError,   // the array is too short: "invalid length N, expected struct R with M elements"
};

// Reads the fields of one record, held as an object or as a positional array.
// The reader refers to the node it was opened on; the document must outlive it.
class RecordReader {
 public:
  // Opens `node` as the record `record_name` whose fields, in declaration
  // order, are `fields` (the span must outlive the reader; usually a static
  // array). Returns the reader, or an error when the value is neither an object
  // nor an array ("invalid type: <found>, expected struct R"), when an object
  // repeats a field key (the first repeat in document order), or when an array
  // has more elements than the record has fields.
  static Result<RecordReader, JsonError> open(const JsonNode& node, std::string_view record_name,
                                              std::span<const std::string_view> fields);

  // True when the record came in the positional array form.
  bool positional() const noexcept { return positional_; }

  // The node of `field` when it is present (null counts as present), else
  // nothing. Throws ProgrammingError when `field` is not one of the fields.
  std::optional<JsonNode> field(std::string_view field) const;

  // The error of `name` being absent: "missing field `name`" in the object
  // form, "invalid length N, expected struct R with M elements" in the array
  // form.
  JsonError missing(std::string_view name) const;

  // A field that must be present: the value read as T, or the missing-field
  // error (object form) / invalid-length error (array form), or T's error.
  template <class T>
  Result<T, JsonError> required(std::string_view name) const {
    auto node = field(name);
    if (!node) return make_unexpected(missing(name));
    return JsonRead<T>::read(*node);
  }

  // A field that may be absent or null: nothing then, else the value read as T.
  template <class T>
  Result<std::optional<T>, JsonError> optional(std::string_view name,
                                               ShortArray when_short = ShortArray::kAbsent) const {
    auto node = field(name);
    if (!node) {
      if (positional_ && when_short == ShortArray::kError) return make_unexpected(missing(name));
      return std::optional<T>();
    }
    if (node->value().is_null()) return std::optional<T>();
    QM_TRY_ASSIGN(T value, JsonRead<T>::read(*node));
    return std::optional<T>(std::move(value));
  }

  // A field that takes `fallback` when absent (also past the end of an array);
  // a present value, null included, is read as T.
  template <class T>
  Result<T, JsonError> defaulted(std::string_view name, T fallback) const {
    auto node = field(name);
    if (!node) return fallback;
    return JsonRead<T>::read(*node);
  }

 private:
  RecordReader(const JsonNode& node, std::string_view record_name,
               std::span<const std::string_view> fields, bool positional)
      : node_(node), record_name_(record_name), fields_(fields), positional_(positional) {}

  JsonNode node_;
  std::string_view record_name_;
  std::span<const std::string_view> fields_;
  bool positional_;
};

// Builds compact JSON text in the order the caller writes it: no white space,
// strings escaped as write_json_string does, doubles by json_number_text
// (numbers.h; not finite -> null). Inside an object every value must be
// preceded by `key`; a misuse (a value without a key, a key outside an object,
// unbalanced ends, taking unfinished text) throws ProgrammingError.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view key);

  JsonWriter& string(std::string_view text);
  JsonWriter& boolean(bool value);
  JsonWriter& number(double value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& unsigned_integer(std::uint64_t value);
  JsonWriter& null();
  // A whole value, written as json_text writes it (objects with sorted keys).
  JsonWriter& json(const Json& value);
  // JSON text produced elsewhere (for example a nested record), copied as is.
  // REQUIRES: `text` is one complete JSON value.
  JsonWriter& raw(std::string_view text);

  // Returns the finished text and leaves the writer empty.
  // Throws ProgrammingError when an object or array is still open or nothing
  // was written.
  std::string take();

 private:
  enum class Frame : std::uint8_t { kObject, kArray };
  void before_value();

  std::string out_;
  std::vector<Frame> frames_;
  bool first_in_frame_ = true;
  bool key_pending_ = false;
  bool done_ = false;
};

// ---- JsonRead for the basic types ------------------------------------------------

namespace json_detail {
Result<std::int64_t, JsonError> read_signed(const JsonNode& node, std::int64_t min,
                                            std::int64_t max, std::string_view expected);
Result<std::uint64_t, JsonError> read_unsigned(const JsonNode& node, std::uint64_t max,
                                               std::string_view expected);
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}
}  // namespace json_detail

// A JSON string ("a string").
template <>
struct JsonRead<std::string> {
  static Result<std::string, JsonError> read(const JsonNode& node);
};

// true or false ("a boolean").
template <>
struct JsonRead<bool> {
  static Result<bool, JsonError> read(const JsonNode& node);
};

// Any JSON number, an integer becoming the nearest double ("f64").
template <>
struct JsonRead<double> {
  static Result<double, JsonError> read(const JsonNode& node);
};

// An integer within the type's range ("i64", "u32", ...): a double is an
// invalid type, an integer out of range an invalid value.
template <class T>
struct JsonRead<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Result<T, JsonError> read(const JsonNode& node) {
    constexpr std::string_view name = json_detail::integer_name<T>();
    if constexpr (std::is_signed_v<T>) {
      QM_TRY_ASSIGN(const std::int64_t v,
                    json_detail::read_signed(node, std::numeric_limits<T>::min(),
                                             std::numeric_limits<T>::max(), name));
      return static_cast<T>(v);
    } else {
      QM_TRY_ASSIGN(const std::uint64_t v,
                    json_detail::read_unsigned(node, std::numeric_limits<T>::max(), name));
      return static_cast<T>(v);
    }
  }
};

// Any JSON value, copied.
template <>
struct JsonRead<Json> {
  static Result<Json, JsonError> read(const JsonNode& node) { return node.value(); }
};

// null -> no value, anything else read as T.
template <class T>
struct JsonRead<std::optional<T>> {
  static Result<std::optional<T>, JsonError> read(const JsonNode& node) {
    if (node.value().is_null()) return std::optional<T>();
    QM_TRY_ASSIGN(T value, JsonRead<T>::read(node));
    return std::optional<T>(std::move(value));
  }
};

// A JSON array ("a sequence"), each element read as T; the first bad element's
// error is returned.
template <class T>
struct JsonRead<std::vector<T>> {
  static Result<std::vector<T>, JsonError> read(const JsonNode& node) {
    const Json::array_t* array = as_array(node.value());
    if (array == nullptr) return make_unexpected(json_invalid_type(node.value(), "a sequence"));
    std::vector<T> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      QM_TRY_ASSIGN(T value, JsonRead<T>::read(node.element(i, (*array)[i])));
      out.push_back(std::move(value));
    }
    return out;
  }
};

// A JSON object ("a map") with values read as T; for a key repeated in the
// text, the later value counts.
template <class T>
struct JsonRead<std::map<std::string, T>> {
  static Result<std::map<std::string, T>, JsonError> read(const JsonNode& node) {
    const Json::object_t* object = as_object(node.value());
    if (object == nullptr) return make_unexpected(json_invalid_type(node.value(), "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, member] : *object) {
      QM_TRY_ASSIGN(T value, JsonRead<T>::read(node.member(key, member)));
      out.emplace(key, std::move(value));
    }
    return out;
  }
};

}  // namespace qm_base
