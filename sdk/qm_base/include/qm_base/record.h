// Records declared once: their fields' names, types, rules and order, from
// which the strict JSON reader, the ordered JSON writer and the byte form of
// the core interface all follow.
//
//   struct LineCoding {
//     std::string system;
//     std::string code;
//     std::optional<std::string> display;
//   };
//   template <>
//   struct qm_base::RecordFields<LineCoding> {
//     static constexpr std::string_view name = "LineCoding";
//     static inline const auto fields = std::tuple{
//         qm_base::required("system", &LineCoding::system),
//         qm_base::required("code", &LineCoding::code),
//         qm_base::optional("display", &LineCoding::display),
//     };
//   };
//
//   enum class EntryKind { kLab, kEvent };
//   template <>
//   struct qm_base::EnumTexts<EntryKind> {
//     static constexpr std::string_view name = "EntryKind";
//     static constexpr qm_base::EnumText<EntryKind> table[] = {
//         {"lab", EntryKind::kLab}, {"event", EntryKind::kEvent}};
//   };
//
// Then `read_json_text<LineCoding>(text)`, `read_json_value<LineCoding>(v)`,
// `write_json(writer, coding)`, `to_json_text(coding)`, `to_json_value(coding)`,
// `to_bytes(coding)` and `from_bytes<LineCoding>(bytes)` all work, for nested
// declared records, vectors, maps, optionals and enumerations too. A record
// is default-constructible; reading starts from `R{}`.
//
// JSON reading keeps the rules of json_record.h exactly (object or positional
// array form, unknown keys skipped, repeated and missing fields refused, the
// same error texts). Field kinds:
//   required(name, &R::m)       absent -> "missing field `name`" (array form:
//                               "invalid length N, expected struct R with M
//                               elements"); written always.
//   optional(name, &R::m, ...)  std::optional member; absent or null -> nothing.
//                               Rules: WriteAbsent::kOmit (default) leaves an
//                               empty field out, kNull writes null;
//                               ShortArray::kError makes an array form that
//                               ends before the field too short.
//   defaulted(name, &R::m, [fallback], [WriteDefault])
//                               absent (also past the end of an array) ->
//                               fallback, which is the member's value in `R{}`
//                               unless given; a present value, null included, is
//                               read as the type. Written always, or left out
//                               when equal to the fallback (kOmitIfDefault: an
//                               empty list, a false flag).
// Each kind takes a `JsonCodec<T>` last, for an odd JSON form of one field (a
// hex string holding bytes, say): its `read` and `write` replace the type's own
// JSON reader and writer for that field. The byte form still follows the
// member's type.
//
// Record-wide choices, as optional members of RecordFields<R>:
//   static constexpr RecordForm form = RecordForm::kObjectOnly;
//       refuse the array form ("invalid type: sequence, expected an object").
//   static constexpr FieldErrorOrder errors = FieldErrorOrder::kTypeBeforeMissing;
//       read every present field first and report a missing one only when
//       none failed (the default stops at the first failing field in
//       declaration order).
// And of EnumTexts<E>:
//   static constexpr EnumOtherType other_type = EnumOtherType::kInvalidTypeEnum;
//       a JSON value that is neither a string nor an object is
//       "invalid type: <found>, expected enum <name>" instead of
//       "expected value".
//
// The enumeration table lists every case once, in declaration order: the byte
// form numbers the cases from 1 in that order, and an index outside 1..N reads
// as "Invalid <name> enum value: <index>".
//
// Thread safety: declarations are constant after their first use; reading and
// writing keep no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qm_base/byte_format.h"
#include "qm_base/json_record.h"

namespace qm_base {

// Specialise for each declared record: `name` and the `fields` tuple.
template <class R>
struct RecordFields;

// Specialise for each declared enumeration: `name` and `table`.
template <class E>
struct EnumTexts;

template <class R>
concept DeclaredRecord = requires {
  RecordFields<R>::name;
  RecordFields<R>::fields;
};

template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::name;
  EnumTexts<E>::table;
};

// What the writer does with an optional field that has no value.
enum class WriteAbsent : std::uint8_t { kOmit, kNull };
// Whether the writer leaves out a defaulted field equal to its fallback.
enum class WriteDefault : std::uint8_t { kAlways, kOmitIfDefault };
// Which JSON shapes a record reads from.
enum class RecordForm : std::uint8_t { kObjectOrArray, kObjectOnly };
// Which fault of a record the reader reports when several meet.
enum class FieldErrorOrder : std::uint8_t { kFirstInOrder, kTypeBeforeMissing };
// What an enumeration says about a JSON value of another type.
enum class EnumOtherType : std::uint8_t { kExpectedValue, kInvalidTypeEnum };

// The rules of an optional field.
struct OptionalRules {
  WriteAbsent absent = WriteAbsent::kOmit;
  ShortArray when_short = ShortArray::kAbsent;
};

// A field's own JSON reader and writer, replacing those of its type.
template <class T>
struct JsonCodec {
  Result<T, JsonError> (*read)(const JsonNode& node) = nullptr;
  void (*write)(JsonWriter& writer, const T& value) = nullptr;
};

// The type's own JSON reader and writer.
struct TypeJson {};

// ---- field descriptors (built by required / optional / defaulted) ---------------------

template <class R, class T, class Codec>
struct RequiredField {
  std::string_view name;
  T R::*member;
  Codec codec;
};

template <class R, class T, class Codec>
struct OptionalField {
  std::string_view name;
  std::optional<T> R::*member;
  OptionalRules rules;
  Codec codec;
};

template <class R, class T, class Codec>
struct DefaultedField {
  std::string_view name;
  T R::*member;
  T fallback;
  WriteDefault write;
  Codec codec;
};

template <class R, class T>
RequiredField<R, T, TypeJson> required(std::string_view name, T R::*member) {
  return {name, member, {}};
}
template <class R, class T>
RequiredField<R, T, JsonCodec<T>> required(std::string_view name, T R::*member,
                                           JsonCodec<T> codec) {
  return {name, member, codec};
}

template <class R, class T>
OptionalField<R, T, TypeJson> optional(std::string_view name, std::optional<T> R::*member,
                                       OptionalRules rules = {}) {
  return {name, member, rules, {}};
}
template <class R, class T>
OptionalField<R, T, TypeJson> optional(std::string_view name, std::optional<T> R::*member,
                                       WriteAbsent absent) {
  return {name, member, OptionalRules{absent, ShortArray::kAbsent}, {}};
}
template <class R, class T>
OptionalField<R, T, TypeJson> optional(std::string_view name, std::optional<T> R::*member,
                                       ShortArray when_short) {
  return {name, member, OptionalRules{WriteAbsent::kOmit, when_short}, {}};
}
template <class R, class T>
OptionalField<R, T, JsonCodec<T>> optional(std::string_view name, std::optional<T> R::*member,
                                           OptionalRules rules, JsonCodec<T> codec) {
  return {name, member, rules, codec};
}

template <class R, class T>
DefaultedField<R, T, TypeJson> defaulted(std::string_view name, T R::*member,
                                         WriteDefault write = WriteDefault::kAlways) {
  return {name, member, R{}.*member, write, {}};
}
template <class R, class T>
DefaultedField<R, T, TypeJson> defaulted(std::string_view name, T R::*member,
                                         std::type_identity_t<T> fallback,
                                         WriteDefault write = WriteDefault::kAlways) {
  return {name, member, std::move(fallback), write, {}};
}
template <class R, class T>
DefaultedField<R, T, JsonCodec<T>> defaulted(std::string_view name, T R::*member,
                                             std::type_identity_t<T> fallback, WriteDefault write,
                                             JsonCodec<T> codec) {
  return {name, member, std::move(fallback), write, codec};
}

// ---- JSON writing ----------------------------------------------------------------------

// How a type is written as JSON. The primary template calls a hand-written
// `write_json(JsonWriter&, const T&)` found by argument-dependent lookup, so
// records with their own writer nest inside declared ones.
template <class T, class Enable = void>
struct JsonWrite {
  static void write(JsonWriter& w, const T& v) { write_json(w, v); }
};

template <>
struct JsonWrite<std::string> {
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};
template <>
struct JsonWrite<bool> {
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};
template <>
struct JsonWrite<double> {
  static void write(JsonWriter& w, double v) { w.number(v); }
};
template <class T>
struct JsonWrite<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(JsonWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
};
template <>
struct JsonWrite<Json> {
  static void write(JsonWriter& w, const Json& v) { w.json(v); }
};
template <class T>
struct JsonWrite<std::optional<T>> {
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      JsonWrite<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};
template <class T>
struct JsonWrite<std::vector<T>> {
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& element : v) JsonWrite<T>::write(w, element);
    w.end_array();
  }
};
template <class T>
struct JsonWrite<std::map<std::string, T>> {
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      JsonWrite<T>::write(w, value);
    }
    w.end_object();
  }
};

namespace record_detail {

// The table index of `value`; throws ProgrammingError for a value the table
// does not list.
template <DeclaredEnum E>
std::size_t enum_position(E value) {
  const auto& table = EnumTexts<E>::table;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (table[i].value == value) return i;
  }
  throw ProgrammingError("enumeration value missing from its text table");
}

template <class E>
constexpr EnumOtherType enum_other_type() {
  if constexpr (requires { EnumTexts<E>::other_type; }) {
    return EnumTexts<E>::other_type;
  } else {
    return EnumOtherType::kExpectedValue;
  }
}

template <class R>
constexpr RecordForm record_form() {
  if constexpr (requires { RecordFields<R>::form; }) {
    return RecordFields<R>::form;
  } else {
    return RecordForm::kObjectOrArray;
  }
}

template <class R>
constexpr FieldErrorOrder record_errors() {
  if constexpr (requires { RecordFields<R>::errors; }) {
    return RecordFields<R>::errors;
  } else {
    return FieldErrorOrder::kFirstInOrder;
  }
}

// Throws ProgrammingError when a declaration names a field twice.
void check_unique_field_names(std::span<const std::string_view> names);

// The field names of R in declaration order, built once.
template <class R>
std::span<const std::string_view> field_names() {
  static const auto names = [] {
    auto out = std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
        RecordFields<R>::fields);
    check_unique_field_names(out);
    return out;
  }();
  return names;
}

template <class T, class Codec>
Result<T, JsonError> read_with(const Codec& codec, const JsonNode& node) {
  if constexpr (std::is_same_v<Codec, TypeJson>) {
    return JsonRead<T>::read(node);
  } else {
    return codec.read(node);
  }
}

template <class T, class Codec>
void write_with(const Codec& codec, JsonWriter& w, const T& value) {
  if constexpr (std::is_same_v<Codec, TypeJson>) {
    JsonWrite<T>::write(w, value);
  } else {
    codec.write(w, value);
  }
}

// What reading one field left: continue, or stop with `failed` set. A missing
// required field goes to `missing` (first one only) when the record defers it.
struct ReadState {
  const RecordReader& reader;
  bool defer_missing;
  std::optional<JsonError> failed;
  std::optional<JsonError> missing;

  bool fail(JsonError error) {
    failed = std::move(error);
    return false;
  }
};

template <class R, class T, class C>
bool read_field(ReadState& s, const RequiredField<R, T, C>& f, R& out) {
  const auto node = s.reader.field(f.name);
  if (!node) {
    if (!s.defer_missing) return s.fail(s.reader.missing(f.name));
    if (!s.missing) s.missing = s.reader.missing(f.name);
    return true;
  }
  auto value = read_with<T>(f.codec, *node);
  if (!value) return s.fail(std::move(value).error());
  out.*f.member = std::move(*value);
  return true;
}

template <class R, class T, class C>
bool read_field(ReadState& s, const OptionalField<R, T, C>& f, R& out) {
  const auto node = s.reader.field(f.name);
  if (!node) {
    if (s.reader.positional() && f.rules.when_short == ShortArray::kError) {
      return s.fail(s.reader.missing(f.name));
    }
    out.*f.member = std::nullopt;
    return true;
  }
  if (node->value().is_null()) {
    out.*f.member = std::nullopt;
    return true;
  }
  auto value = read_with<T>(f.codec, *node);
  if (!value) return s.fail(std::move(value).error());
  out.*f.member = std::move(*value);
  return true;
}

template <class R, class T, class C>
bool read_field(ReadState& s, const DefaultedField<R, T, C>& f, R& out) {
  const auto node = s.reader.field(f.name);
  if (!node) {
    out.*f.member = f.fallback;
    return true;
  }
  auto value = read_with<T>(f.codec, *node);
  if (!value) return s.fail(std::move(value).error());
  out.*f.member = std::move(*value);
  return true;
}

template <class R, class T, class C>
void write_field(JsonWriter& w, const RequiredField<R, T, C>& f, const R& v) {
  w.key(f.name);
  write_with(f.codec, w, v.*f.member);
}

template <class R, class T, class C>
void write_field(JsonWriter& w, const OptionalField<R, T, C>& f, const R& v) {
  const std::optional<T>& value = v.*f.member;
  if (value) {
    w.key(f.name);
    write_with(f.codec, w, *value);
  } else if (f.rules.absent == WriteAbsent::kNull) {
    w.key(f.name).null();
  }
}

template <class R, class T, class C>
void write_field(JsonWriter& w, const DefaultedField<R, T, C>& f, const R& v) {
  const T& value = v.*f.member;
  if (f.write == WriteDefault::kOmitIfDefault && value == f.fallback) return;
  w.key(f.name);
  write_with(f.codec, w, value);
}

// The member a field descriptor names, and its type.
template <class F>
struct FieldMember;
template <class R, class T, class C>
struct FieldMember<RequiredField<R, T, C>> {
  using type = T;
};
template <class R, class T, class C>
struct FieldMember<OptionalField<R, T, C>> {
  using type = std::optional<T>;
};
template <class R, class T, class C>
struct FieldMember<DefaultedField<R, T, C>> {
  using type = T;
};

// Parses JSON text this process wrote itself into a value.
Json parse_own_json_text(const std::string& text);

}  // namespace record_detail

// Reads a declared record from a node with the rules above.
template <DeclaredRecord R>
Result<R, JsonError> read_record_json(const JsonNode& node) {
  using F = RecordFields<R>;
  if constexpr (record_detail::record_form<R>() == RecordForm::kObjectOnly) {
    if (!node.value().is_object()) {
      return make_unexpected(json_invalid_type(node.value(), "an object"));
    }
  }
  QM_TRY_ASSIGN(const RecordReader reader,
                RecordReader::open(node, F::name, record_detail::field_names<R>()));
  R out{};
  record_detail::ReadState state{
      reader, record_detail::record_errors<R>() == FieldErrorOrder::kTypeBeforeMissing, {}, {}};
  std::apply([&](const auto&... f) { (record_detail::read_field(state, f, out) && ...); },
             F::fields);
  if (state.failed) return make_unexpected(std::move(*state.failed));
  if (state.missing) return make_unexpected(std::move(*state.missing));
  return out;
}

// Writes a declared record as a JSON object, fields in declaration order.
template <DeclaredRecord R>
void write_record_json(JsonWriter& w, const R& value) {
  w.begin_object();
  std::apply([&](const auto&... f) { (record_detail::write_field(w, f, value), ...); },
             RecordFields<R>::fields);
  w.end_object();
}

template <DeclaredRecord R>
struct JsonRead<R> {
  static Result<R, JsonError> read(const JsonNode& node) { return read_record_json<R>(node); }
};

template <DeclaredRecord R>
struct JsonWrite<R> {
  static void write(JsonWriter& w, const R& v) { write_record_json(w, v); }
};

template <DeclaredEnum E>
struct JsonRead<E> {
  static Result<E, JsonError> read(const JsonNode& node) {
    if constexpr (record_detail::enum_other_type<E>() == EnumOtherType::kInvalidTypeEnum) {
      const Json& value = node.value();
      if (!value.is_string() && !value.is_object()) {
        return make_unexpected(json_invalid_type(value, "enum " + std::string(EnumTexts<E>::name)));
      }
    }
    return read_enum(node, EnumTexts<E>::table);
  }
};

template <DeclaredEnum E>
struct JsonWrite<E> {
  static void write(JsonWriter& w, E v) {
    w.string(EnumTexts<E>::table[record_detail::enum_position(v)].text);
  }
};

// The JSON text of a declared enumeration value.
template <DeclaredEnum E>
std::string_view enum_text(E value) {
  return EnumTexts<E>::table[record_detail::enum_position(value)].text;
}

// Writes a declared record or enumeration into `w`.
template <class T>
requires DeclaredRecord<T> || DeclaredEnum<T>
void write_json(JsonWriter& w, const T& value) { JsonWrite<T>::write(w, value); }

// The compact JSON text of any writable value (declared records and
// enumerations, basic types, vectors, maps, optionals).
template <class T>
std::string to_json_text(const T& value) {
  JsonWriter w;
  JsonWrite<T>::write(w, value);
  return w.take();
}

// The same as a JSON value (whose objects sort their keys).
template <class T>
Json to_json_value(const T& value) {
  return record_detail::parse_own_json_text(to_json_text(value));
}

// ---- byte form -------------------------------------------------------------------------

template <DeclaredRecord R>
struct ByteCodec<R> {
  static void write(ByteWriter& w, const R& v) {
    std::apply(
        [&](const auto&... f) {
          (ByteCodec<typename record_detail::FieldMember<std::decay_t<decltype(f)>>::type>::write(
               w, v.*f.member),
           ...);
        },
        RecordFields<R>::fields);
  }

  static Result<R, ByteFormatError> read(ByteReader& r) {
    R out{};
    std::optional<ByteFormatError> failed;
    const auto one = [&](const auto& f) {
      using M = typename record_detail::FieldMember<std::decay_t<decltype(f)>>::type;
      auto value = ByteCodec<M>::read(r);
      if (!value) {
        failed = std::move(value).error();
        return false;
      }
      out.*f.member = std::move(*value);
      return true;
    };
    std::apply([&](const auto&... f) { (one(f) && ...); }, RecordFields<R>::fields);
    if (failed) return make_unexpected(std::move(*failed));
    return out;
  }
};

template <DeclaredEnum E>
struct ByteCodec<E> {
  static void write(ByteWriter& w, E v) {
    w.i32(static_cast<std::int32_t>(record_detail::enum_position(v) + 1));
  }
  static Result<E, ByteFormatError> read(ByteReader& r) {
    const auto& table = EnumTexts<E>::table;
    auto index = r.enum_index(EnumTexts<E>::name, std::size(table));
    if (!index) return make_unexpected(std::move(index).error());
    return table[*index].value;
  }
};

}  // namespace qm_base
