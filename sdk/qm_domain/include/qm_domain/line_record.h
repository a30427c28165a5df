// The JSON form of the history index line records.
//
// The line records themselves (`IndexLine`, `LineClaim`, `LineCoding`,
// `LinePlacement`, `IndexContent`, `EntryKind`) are declared in
// qm_domain/slice.h. Here they get their JSON form, the plain field-by-field
// form: reading skips keys that name no field, refuses a key given twice and a
// missing required key, accepts an array of the fields in declaration order,
// and reads an `EntryKind` from its text or from an object with the text as
// its one key and null as value. Writing leaves out absent optionals, empty
// lists and a false `self_reported`; to a JSON value the keys are in byte
// order, as JSON text in declaration order.
//
// Every record type has a `qm_base::JsonRead` specialisation, so it can also be
// read as a field of another record (`reader.required<IndexLine>("line")`).
//
// Thread safety: every function is pure; any number of threads at once.
#pragma once

#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/result.h"
#include "qm_domain/slice.h"

// ---------------------------------------------------------------------------
// Reading (specialisations used by qm_base::read_json_value / read_json_text)
// ---------------------------------------------------------------------------

namespace qm_base {

template <>
struct JsonRead<qm_domain::EntryKind> {
  static Result<qm_domain::EntryKind, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::LineCoding> {
  static Result<qm_domain::LineCoding, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::LinePlacement> {
  static Result<qm_domain::LinePlacement, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::LineClaim> {
  static Result<qm_domain::LineClaim, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::IndexContent> {
  static Result<qm_domain::IndexContent, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::IndexLine> {
  static Result<qm_domain::IndexLine, JsonError> read(const JsonNode& node);
};

}  // namespace qm_base

namespace qm_domain {

// Reads a line record (or an `EntryKind`) from a parsed JSON value. Returns
// the record, or the reader's error (missing or duplicate field, wrong type,
// bad array length, unknown kind); nothing partial.
template <class T>
qm_base::Result<T, qm_base::JsonError> deserialize(const qm_base::Json& value) {
  return qm_base::read_json_value<T>(value);
}

// Reads a line record from one JSON text (white space around it allowed).
// Malformed JSON, nesting deeper than 128 and a field key given twice are
// errors as well.
template <class T>
qm_base::Result<T, qm_base::JsonError> deserialize_text(std::string_view text) {
  return qm_base::read_json_text<T>(text);
}

// ---------------------------------------------------------------------------
// Writing (never fails)
// ---------------------------------------------------------------------------

// The JSON value of a record: an object with its keys in byte order (a JSON
// string for an `EntryKind`). A `value` that is not finite is written as null.
qm_base::Json serialize(EntryKind kind);
qm_base::Json serialize(const LineCoding& coding);
qm_base::Json serialize(const LinePlacement& placement);
qm_base::Json serialize(const LineClaim& claim);
qm_base::Json serialize(const IndexContent& content);
qm_base::Json serialize(const IndexLine& line);

// Appends a record to a writer, its keys in declaration order.
void write_json(qm_base::JsonWriter& writer, const LineCoding& coding);
void write_json(qm_base::JsonWriter& writer, const LinePlacement& placement);
void write_json(qm_base::JsonWriter& writer, const LineClaim& claim);
void write_json(qm_base::JsonWriter& writer, const IndexContent& content);
void write_json(qm_base::JsonWriter& writer, const IndexLine& line);

// Compact JSON text of a record, its keys in declaration order.
template <class T>
std::string serialize_text(const T& record) {
  qm_base::JsonWriter writer;
  write_json(writer, record);
  return writer.take();
}

}  // namespace qm_domain
