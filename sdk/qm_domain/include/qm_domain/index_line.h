// History index lines: their JSON form, and building them from vault nodes.
//
// `index_line_from_node` turns one vault node (the facts of its row and its
// JSON payload) into its `IndexLine`; the small classifiers it is built from
// (`entry_kind`, `entry_label`, `derive_claim_kind`, `claim_family`,
// `own_status_field`, `statement_key`, `statement_digest_key`,
// `line_placement`) are offered too, so other components classify and key
// records the same way. None of them fails: a missing member or one of the
// wrong JSON type only leaves the field that needs it absent.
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

#include <optional>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/result.h"
#include "qm_domain/placement.h"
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

// ---------------------------------------------------------------------------
// Lines from vault nodes
// ---------------------------------------------------------------------------

// The facts of a vault node's row that its line starts from. The texts are
// borrowed from the caller for the call.
struct LineNode {
  std::string_view node_id;
  std::string_view node_type;  // "Claim", "Signal", "Encounter" ...
  std::string_view node_class;
  std::string_view payload_hash;
  std::optional<std::string_view> dedup_key;
  // The claim's statement digest as the caller computed it
  // (`statement_digest_key`); becomes the claim's `statement_digest`.
  std::optional<std::string_view> statement_digest;
};

// The history index line of a node. `placement`, when not null, is copied
// into the line; `with_values` adds the value, unit and flag of labs and
// measurements. Never fails; the line owns all its texts.
IndexLine index_line_from_node(const LineNode& node, const qm_base::Json& payload,
                               const LinePlacement* placement, bool with_values);

// What kind of history entry a node of this type and payload is.
EntryKind entry_kind(std::string_view node_type, const qm_base::Json& payload);

// The entry's title: the first title-like member of the payload (else
// `fallback`), white-space runs collapsed to one blank, cut to 120 characters.
std::string entry_label(std::string_view fallback, const qm_base::Json& payload);

// A claim kind guessed from the payload's "category", "subtype" or
// "node_subtype" (the first that is a string, even empty), else from
// `fallback`: one of "medication_claim", "allergy_claim", "lab_result_claim",
// "vital_claim", "procedure_claim", "condition_claim"; none when nothing fits.
std::optional<std::string_view> derive_claim_kind(const qm_base::Json& payload,
                                                  std::string_view fallback);

// "medication" for exactly "medication_claim", "condition" for a condition
// claim kind (trimmed, any letter case); none otherwise.
std::optional<std::string_view> claim_family(std::string_view kind);

// The member of "extensions" that holds a claim's own status: "fhir_status"
// for exactly "medication_claim", "clinical_status" for a condition claim
// kind; none otherwise.
std::optional<std::string_view> own_status_field(std::string_view kind);

// A statement normalised so the same statement made twice gives the same key:
// lower-cased words (full stops kept inside words), and for the family
// "medication" without dose numbers and dose words. May be empty.
// "Metformin 500 mg tablet, oral." with "medication" gives "metformin".
std::string statement_key(std::string_view text, std::string_view family);

// "stmt2:<family>:<statement_key>" of a medicine or condition claim payload;
// none for other claims, a statement that is not a string, or an empty key.
std::optional<std::string> statement_digest_key(const qm_base::Json& payload);

// The line's placement record of a declared placement: the domain id, the
// body-place id when there is one, and the secondary domain ids in order.
LinePlacement line_placement(const NqmPlacement& placement);

}  // namespace qm_domain
