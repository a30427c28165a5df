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
// Every record is declared once with qm_base/record.h, so it can also be read
// and written as a field of another record, and has the byte form of the core
// interface (`qm_base::to_bytes`, `qm_base::from_bytes<IndexLine>`).
//
// Thread safety: every function is pure; any number of threads at once.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/record.h"
#include "qm_base/result.h"
#include "qm_domain/slice.h"

// ---------------------------------------------------------------------------
// Declarations (the reader, the writer and the byte form follow from them)
// ---------------------------------------------------------------------------

// Stored records depend on these texts, so they never change. Any other JSON
// type than a text or an object is "invalid type: ..., expected enum EntryKind".
template <>
struct qm_base::EnumTexts<qm_domain::EntryKind> {
  using K = qm_domain::EntryKind;
  static constexpr std::string_view name = "EntryKind";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<K> table[] = {
      {"condition", K::Condition},
      {"allergy", K::Allergy},
      {"procedure", K::Procedure},
      {"medication", K::Medication},
      {"immunization", K::Immunization},
      {"lab", K::Lab},
      {"measurement", K::Measurement},
      {"encounter", K::Encounter},
      {"event", K::Event},
      {"context", K::Context},
      {"summary_document", K::SummaryDocument},
      {"document", K::Document},
      {"header", K::Header},
      {"unknown", K::Unknown},
  };
};

// Every line record reads all present fields before it reports a missing one,
// so a value of the wrong type is named before an absent field.

template <>
struct qm_base::RecordFields<qm_domain::LineCoding> {
  using R = qm_domain::LineCoding;
  static constexpr std::string_view name = "LineCoding";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("system", &R::system),
      qm_base::required("code", &R::code),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::LinePlacement> {
  using R = qm_domain::LinePlacement;
  static constexpr std::string_view name = "LinePlacement";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("domain", &R::domain),
      qm_base::optional("place", &R::place),
      qm_base::defaulted("secondary", &R::secondary, qm_base::WriteDefault::kOmitIfDefault),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::LineClaim> {
  using R = qm_domain::LineClaim;
  static constexpr std::string_view name = "LineClaim";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::optional("claim_kind", &R::claim_kind),
      qm_base::optional("verification_status", &R::verification_status),
      qm_base::defaulted("self_reported", &R::self_reported, qm_base::WriteDefault::kOmitIfDefault),
      qm_base::optional("statement_digest", &R::statement_digest),
      qm_base::optional("effective_end", &R::effective_end),
      qm_base::optional("fhir_status", &R::fhir_status),
      qm_base::optional("status_own", &R::status_own),
      qm_base::defaulted("statement_codings", &R::statement_codings,
                         qm_base::WriteDefault::kOmitIfDefault),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::IndexContent> {
  using R = qm_domain::IndexContent;
  static constexpr std::string_view name = "IndexContent";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("values", &R::values),
  };
};

// A `value` that is not finite has no JSON number: it is written as null and
// so reads back as absent.
template <>
struct qm_base::RecordFields<qm_domain::IndexLine> {
  using R = qm_domain::IndexLine;
  static constexpr std::string_view name = "IndexLine";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("node_id", &R::node_id),
      qm_base::required("payload_hash", &R::payload_hash),
      qm_base::required("node_type", &R::node_type),
      qm_base::required("node_class", &R::node_class),
      qm_base::optional("dedup_key", &R::dedup_key),
      qm_base::optional("identity_sans_date", &R::identity_sans_date),
      qm_base::required("kind", &R::kind),
      qm_base::required("label", &R::label),
      qm_base::optional("date", &R::date),
      qm_base::optional("end", &R::end),
      qm_base::optional("status_src", &R::status_src),
      qm_base::optional("series", &R::series),
      qm_base::defaulted("series_also", &R::series_also, qm_base::WriteDefault::kOmitIfDefault),
      qm_base::optional("value", &R::value),
      qm_base::optional("unit", &R::unit),
      qm_base::optional("flag", &R::flag),
      qm_base::optional("placement", &R::placement),
      qm_base::defaulted("codings", &R::codings, qm_base::WriteDefault::kOmitIfDefault),
      qm_base::optional("source_document", &R::source_document),
      qm_base::optional("claim", &R::claim),
  };
};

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
  return qm_base::to_json_text(record);
}

}  // namespace qm_domain
