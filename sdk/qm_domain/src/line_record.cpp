// JSON form of the history index line records.
//
// Lines are stored inside history index records and exchanged with the core
// interface, so the form is fixed: fields by name (or by position in the
// array form), absent optionals and empty lists left out on writing, and an
// `EntryKind` as its text. Writing a record and reading it back gives an
// equal record, except that a value that is not finite comes back absent.
#include "qm_domain/line_record.h"

#include <cmath>

#include "entry_kind_texts.h"
#include "record_fields.h"

namespace qm_domain {
namespace {

using qm_base::Json;
using qm_base::JsonError;
using qm_base::JsonNode;
using qm_base::JsonWriter;
using qm_base::RecordReader;
using qm_base::Result;
using record_fields::FieldCollector;

constexpr std::string_view kLineCodingFields[] = {"system", "code"};
constexpr std::string_view kLinePlacementFields[] = {"domain", "place", "secondary"};
constexpr std::string_view kLineClaimFields[] = {
    "claim_kind",    "verification_status", "self_reported", "statement_digest",
    "effective_end", "fhir_status",         "status_own",    "statement_codings",
};
constexpr std::string_view kIndexContentFields[] = {"values"};
constexpr std::string_view kIndexLineFields[] = {
    "node_id",
    "payload_hash",
    "node_type",
    "node_class",
    "dedup_key",
    "identity_sans_date",
    "kind",
    "label",
    "date",
    "end",
    "status_src",
    "series",
    "series_also",
    "value",
    "unit",
    "flag",
    "placement",
    "codings",
    "source_document",
    "claim",
};

template <class T>
void put_optional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

void write_optional(JsonWriter& writer, std::string_view key,
                    const std::optional<std::string>& value) {
  if (value) writer.key(key).string(*value);
}

void write_texts(JsonWriter& writer, std::string_view key, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  writer.key(key).begin_array();
  for (const std::string& text : texts) writer.string(text);
  writer.end_array();
}

void write_codings(JsonWriter& writer, std::string_view key,
                   const std::vector<LineCoding>& codings) {
  if (codings.empty()) return;
  writer.key(key).begin_array();
  for (const LineCoding& coding : codings) write_json(writer, coding);
  writer.end_array();
}

Json codings_value(const std::vector<LineCoding>& codings) {
  Json array = Json::array();
  for (const LineCoding& coding : codings) array.push_back(serialize(coding));
  return array;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

Json serialize(EntryKind kind) { return Json(std::string(entry_kind_text(kind))); }

Json serialize(const LineCoding& coding) {
  Json object = Json::object();
  object["system"] = coding.system;
  object["code"] = coding.code;
  return object;
}

Json serialize(const LinePlacement& placement) {
  Json object = Json::object();
  object["domain"] = placement.domain;
  put_optional(object, "place", placement.place);
  if (!placement.secondary.empty()) object["secondary"] = placement.secondary;
  return object;
}

Json serialize(const LineClaim& claim) {
  Json object = Json::object();
  put_optional(object, "claim_kind", claim.claim_kind);
  put_optional(object, "verification_status", claim.verification_status);
  if (claim.self_reported) object["self_reported"] = true;
  put_optional(object, "statement_digest", claim.statement_digest);
  put_optional(object, "effective_end", claim.effective_end);
  put_optional(object, "fhir_status", claim.fhir_status);
  put_optional(object, "status_own", claim.status_own);
  if (!claim.statement_codings.empty())
    object["statement_codings"] = codings_value(claim.statement_codings);
  return object;
}

Json serialize(const IndexContent& content) {
  Json object = Json::object();
  object["values"] = content.values;
  return object;
}

Json serialize(const IndexLine& line) {
  Json object = Json::object();
  object["node_id"] = line.node_id;
  object["payload_hash"] = line.payload_hash;
  object["node_type"] = line.node_type;
  object["node_class"] = line.node_class;
  put_optional(object, "dedup_key", line.dedup_key);
  put_optional(object, "identity_sans_date", line.identity_sans_date);
  object["kind"] = serialize(line.kind);
  object["label"] = line.label;
  put_optional(object, "date", line.date);
  put_optional(object, "end", line.end);
  put_optional(object, "status_src", line.status_src);
  put_optional(object, "series", line.series);
  if (!line.series_also.empty()) object["series_also"] = line.series_also;
  if (line.value) {
    // A value that is not finite has no JSON number: it is written as null
    // and so reads back as absent.
    object["value"] = std::isfinite(*line.value) ? Json(*line.value) : Json(nullptr);
  }
  put_optional(object, "unit", line.unit);
  put_optional(object, "flag", line.flag);
  if (line.placement) object["placement"] = serialize(*line.placement);
  if (!line.codings.empty()) object["codings"] = codings_value(line.codings);
  put_optional(object, "source_document", line.source_document);
  if (line.claim) object["claim"] = serialize(*line.claim);
  return object;
}

void write_json(JsonWriter& writer, const LineCoding& coding) {
  writer.begin_object()
      .key("system")
      .string(coding.system)
      .key("code")
      .string(coding.code)
      .end_object();
}

void write_json(JsonWriter& writer, const LinePlacement& placement) {
  writer.begin_object().key("domain").string(placement.domain);
  write_optional(writer, "place", placement.place);
  write_texts(writer, "secondary", placement.secondary);
  writer.end_object();
}

void write_json(JsonWriter& writer, const LineClaim& claim) {
  writer.begin_object();
  write_optional(writer, "claim_kind", claim.claim_kind);
  write_optional(writer, "verification_status", claim.verification_status);
  if (claim.self_reported) writer.key("self_reported").boolean(true);
  write_optional(writer, "statement_digest", claim.statement_digest);
  write_optional(writer, "effective_end", claim.effective_end);
  write_optional(writer, "fhir_status", claim.fhir_status);
  write_optional(writer, "status_own", claim.status_own);
  write_codings(writer, "statement_codings", claim.statement_codings);
  writer.end_object();
}

void write_json(JsonWriter& writer, const IndexContent& content) {
  writer.begin_object().key("values").boolean(content.values).end_object();
}

void write_json(JsonWriter& writer, const IndexLine& line) {
  writer.begin_object();
  writer.key("node_id").string(line.node_id);
  writer.key("payload_hash").string(line.payload_hash);
  writer.key("node_type").string(line.node_type);
  writer.key("node_class").string(line.node_class);
  write_optional(writer, "dedup_key", line.dedup_key);
  write_optional(writer, "identity_sans_date", line.identity_sans_date);
  writer.key("kind").string(entry_kind_text(line.kind));
  writer.key("label").string(line.label);
  write_optional(writer, "date", line.date);
  write_optional(writer, "end", line.end);
  write_optional(writer, "status_src", line.status_src);
  write_optional(writer, "series", line.series);
  write_texts(writer, "series_also", line.series_also);
  if (line.value) {
    if (std::isfinite(*line.value)) {
      writer.key("value").number(*line.value);
    } else {
      writer.key("value").null();
    }
  }
  write_optional(writer, "unit", line.unit);
  write_optional(writer, "flag", line.flag);
  if (line.placement) {
    writer.key("placement");
    write_json(writer, *line.placement);
  }
  write_codings(writer, "codings", line.codings);
  write_optional(writer, "source_document", line.source_document);
  if (line.claim) {
    writer.key("claim");
    write_json(writer, *line.claim);
  }
  writer.end_object();
}

}  // namespace qm_domain

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace qm_base {

using qm_domain::EntryKind;
using qm_domain::IndexContent;
using qm_domain::IndexLine;
using qm_domain::LineClaim;
using qm_domain::LineCoding;
using qm_domain::LinePlacement;
using qm_domain::record_fields::FieldCollector;

Result<EntryKind, JsonError> JsonRead<EntryKind>::read(const JsonNode& node) {
  QM_TRY_ASSIGN(const std::size_t index, qm_domain::record_fields::read_enum_text(
                                             node, "EntryKind", qm_domain::kEntryKindTexts));
  return static_cast<EntryKind>(index);
}

Result<LineCoding, JsonError> JsonRead<LineCoding>::read(const JsonNode& node) {
  QM_TRY_ASSIGN(const RecordReader reader,
                RecordReader::open(node, "LineCoding", qm_domain::kLineCodingFields));
  LineCoding out;
  FieldCollector fields(reader);
  fields.required("system", out.system);
  fields.required("code", out.code);
  QM_TRY(fields.finish());
  return out;
}

Result<LinePlacement, JsonError> JsonRead<LinePlacement>::read(const JsonNode& node) {
  QM_TRY_ASSIGN(const RecordReader reader,
                RecordReader::open(node, "LinePlacement", qm_domain::kLinePlacementFields));
  LinePlacement out;
  FieldCollector fields(reader);
  fields.required("domain", out.domain);
  fields.optional("place", out.place);
  fields.defaulted("secondary", out.secondary);
  QM_TRY(fields.finish());
  return out;
}

Result<LineClaim, JsonError> JsonRead<LineClaim>::read(const JsonNode& node) {
  QM_TRY_ASSIGN(const RecordReader reader,
                RecordReader::open(node, "LineClaim", qm_domain::kLineClaimFields));
  LineClaim out;
  FieldCollector fields(reader);
  fields.optional("claim_kind", out.claim_kind);
  fields.optional("verification_status", out.verification_status);
  fields.defaulted("self_reported", out.self_reported);
  fields.optional("statement_digest", out.statement_digest);
  fields.optional("effective_end", out.effective_end);
  fields.optional("fhir_status", out.fhir_status);
  fields.optional("status_own", out.status_own);
  fields.defaulted("statement_codings", out.statement_codings);
  QM_TRY(fields.finish());
  return out;
}

Result<IndexContent, JsonError> JsonRead<IndexContent>::read(const JsonNode& node) {
  QM_TRY_ASSIGN(const RecordReader reader,
                RecordReader::open(node, "IndexContent", qm_domain::kIndexContentFields));
  IndexContent out;
  FieldCollector fields(reader);
  fields.required("values", out.values);
  QM_TRY(fields.finish());
  return out;
}

Result<IndexLine, JsonError> JsonRead<IndexLine>::read(const JsonNode& node) {
  QM_TRY_ASSIGN(const RecordReader reader,
                RecordReader::open(node, "IndexLine", qm_domain::kIndexLineFields));
  IndexLine out;
  FieldCollector fields(reader);
  fields.required("node_id", out.node_id);
  fields.required("payload_hash", out.payload_hash);
  fields.required("node_type", out.node_type);
  fields.required("node_class", out.node_class);
  fields.optional("dedup_key", out.dedup_key);
  fields.optional("identity_sans_date", out.identity_sans_date);
  fields.required("kind", out.kind);
  fields.required("label", out.label);
  fields.optional("date", out.date);
  fields.optional("end", out.end);
  fields.optional("status_src", out.status_src);
  fields.optional("series", out.series);
  fields.defaulted("series_also", out.series_also);
  fields.optional("value", out.value);
  fields.optional("unit", out.unit);
  fields.optional("flag", out.flag);
  fields.optional("placement", out.placement);
  fields.defaulted("codings", out.codings);
  fields.optional("source_document", out.source_document);
  fields.optional("claim", out.claim);
  QM_TRY(fields.finish());
  return out;
}

}  // namespace qm_base
