// The FHIR R4 data types that the resource records share: codings, concepts,
// quantities, periods, names, addresses, references and the rest. Each record
// reads from the FHIR R4 JSON form of its type, member names as FHIR spells
// them; every member is optional, since servers leave out much that the
// standard marks as required and a page must still be read. Members the
// records do not keep are skipped when read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"

namespace qm_fhir::resources {

struct Coding {
  std::optional<std::string> system;
  std::optional<std::string> version;
  std::optional<std::string> code;
  std::optional<std::string> display;
  std::optional<bool> user_selected;
};

struct CodeableConcept {
  std::optional<std::vector<Coding>> coding;
  std::optional<std::string> text;
};

struct Period {
  std::optional<std::string> start;
  std::optional<std::string> end;
};

struct Quantity {
  std::optional<double> value;
  std::optional<std::string> comparator;
  std::optional<std::string> unit;
  std::optional<std::string> system;
  std::optional<std::string> code;
};

struct Identifier {
  std::optional<std::string> use;
  std::optional<CodeableConcept> type;
  std::optional<std::string> system;
  std::optional<std::string> value;
  std::optional<Period> period;
};

struct Reference {
  std::optional<std::string> reference;
  std::optional<std::string> type;
  std::optional<Identifier> identifier;
  std::optional<std::string> display;
};

struct Annotation {
  std::optional<Reference> author_reference;
  std::optional<std::string> author_string;
  std::optional<std::string> time;
  std::optional<std::string> text;
};

struct Attachment {
  std::optional<std::string> content_type;
  std::optional<std::string> language;
  std::optional<std::string> data;  // base64, as the server sent it
  std::optional<std::string> url;
  std::optional<std::uint64_t> size;
  std::optional<std::string> hash;
  std::optional<std::string> title;
  std::optional<std::string> creation;
};

struct HumanName {
  std::optional<std::string> use;
  std::optional<std::string> text;
  std::optional<std::string> family;
  std::optional<std::vector<std::string>> given;
  std::optional<std::vector<std::string>> prefix;
  std::optional<std::vector<std::string>> suffix;
  std::optional<Period> period;
};

struct Address {
  std::optional<std::string> use;
  std::optional<std::string> type;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> line;
  std::optional<std::string> city;
  std::optional<std::string> district;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<Period> period;
};

struct ContactPoint {
  std::optional<std::string> system;
  std::optional<std::string> value;
  std::optional<std::string> use;
  std::optional<std::uint32_t> rank;
  std::optional<Period> period;
};

// The dose, rate and timing of a Dosage are not kept: the text and
// patient instruction carry what a person reads.
struct Dosage {
  std::optional<std::int64_t> sequence;
  std::optional<std::string> text;
  std::optional<std::string> patient_instruction;
  std::optional<CodeableConcept> route;
  std::optional<CodeableConcept> method;
  std::optional<bool> as_needed_boolean;
};

struct FhirMeta {
  std::optional<std::string> version_id;
  std::optional<std::string> last_updated;
  std::optional<std::string> source;
  std::optional<std::vector<std::string>> profile;
  std::optional<std::vector<Coding>> security;
  std::optional<std::vector<Coding>> tag;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::Coding> {
  using T = qm_fhir::resources::Coding;
  static constexpr std::string_view name = "Coding";
  static inline const auto fields = std::tuple{
      qm_base::optional("system", &T::system),
      qm_base::optional("version", &T::version),
      qm_base::optional("code", &T::code),
      qm_base::optional("display", &T::display),
      qm_base::optional("userSelected", &T::user_selected),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::CodeableConcept> {
  using T = qm_fhir::resources::CodeableConcept;
  static constexpr std::string_view name = "CodeableConcept";
  static inline const auto fields = std::tuple{
      qm_base::optional("coding", &T::coding),
      qm_base::optional("text", &T::text),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Period> {
  using T = qm_fhir::resources::Period;
  static constexpr std::string_view name = "Period";
  static inline const auto fields = std::tuple{
      qm_base::optional("start", &T::start),
      qm_base::optional("end", &T::end),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Quantity> {
  using T = qm_fhir::resources::Quantity;
  static constexpr std::string_view name = "Quantity";
  static inline const auto fields = std::tuple{
      qm_base::optional("value", &T::value), qm_base::optional("comparator", &T::comparator),
      qm_base::optional("unit", &T::unit),   qm_base::optional("system", &T::system),
      qm_base::optional("code", &T::code),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Identifier> {
  using T = qm_fhir::resources::Identifier;
  static constexpr std::string_view name = "Identifier";
  static inline const auto fields = std::tuple{
      qm_base::optional("use", &T::use),       qm_base::optional("type", &T::type),
      qm_base::optional("system", &T::system), qm_base::optional("value", &T::value),
      qm_base::optional("period", &T::period),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Reference> {
  using T = qm_fhir::resources::Reference;
  static constexpr std::string_view name = "Reference";
  static inline const auto fields = std::tuple{
      qm_base::optional("reference", &T::reference),
      qm_base::optional("type", &T::type),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("display", &T::display),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Annotation> {
  using T = qm_fhir::resources::Annotation;
  static constexpr std::string_view name = "Annotation";
  static inline const auto fields = std::tuple{
      qm_base::optional("authorReference", &T::author_reference),
      qm_base::optional("authorString", &T::author_string),
      qm_base::optional("time", &T::time),
      qm_base::optional("text", &T::text),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Attachment> {
  using T = qm_fhir::resources::Attachment;
  static constexpr std::string_view name = "Attachment";
  static inline const auto fields = std::tuple{
      qm_base::optional("contentType", &T::content_type),
      qm_base::optional("language", &T::language),
      qm_base::optional("data", &T::data),
      qm_base::optional("url", &T::url),
      qm_base::optional("size", &T::size),
      qm_base::optional("hash", &T::hash),
      qm_base::optional("title", &T::title),
      qm_base::optional("creation", &T::creation),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::HumanName> {
  using T = qm_fhir::resources::HumanName;
  static constexpr std::string_view name = "HumanName";
  static inline const auto fields = std::tuple{
      qm_base::optional("use", &T::use),       qm_base::optional("text", &T::text),
      qm_base::optional("family", &T::family), qm_base::optional("given", &T::given),
      qm_base::optional("prefix", &T::prefix), qm_base::optional("suffix", &T::suffix),
      qm_base::optional("period", &T::period),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Address> {
  using T = qm_fhir::resources::Address;
  static constexpr std::string_view name = "Address";
  static inline const auto fields = std::tuple{
      qm_base::optional("use", &T::use),         qm_base::optional("type", &T::type),
      qm_base::optional("text", &T::text),       qm_base::optional("line", &T::line),
      qm_base::optional("city", &T::city),       qm_base::optional("district", &T::district),
      qm_base::optional("state", &T::state),     qm_base::optional("postalCode", &T::postal_code),
      qm_base::optional("country", &T::country), qm_base::optional("period", &T::period),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::ContactPoint> {
  using T = qm_fhir::resources::ContactPoint;
  static constexpr std::string_view name = "ContactPoint";
  static inline const auto fields = std::tuple{
      qm_base::optional("system", &T::system), qm_base::optional("value", &T::value),
      qm_base::optional("use", &T::use),       qm_base::optional("rank", &T::rank),
      qm_base::optional("period", &T::period),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::Dosage> {
  using T = qm_fhir::resources::Dosage;
  static constexpr std::string_view name = "Dosage";
  static inline const auto fields = std::tuple{
      qm_base::optional("sequence", &T::sequence),
      qm_base::optional("text", &T::text),
      qm_base::optional("patientInstruction", &T::patient_instruction),
      qm_base::optional("route", &T::route),
      qm_base::optional("method", &T::method),
      qm_base::optional("asNeededBoolean", &T::as_needed_boolean),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirMeta> {
  using T = qm_fhir::resources::FhirMeta;
  static constexpr std::string_view name = "FhirMeta";
  static inline const auto fields = std::tuple{
      qm_base::optional("versionId", &T::version_id),
      qm_base::optional("lastUpdated", &T::last_updated),
      qm_base::optional("source", &T::source),
      qm_base::optional("profile", &T::profile),
      qm_base::optional("security", &T::security),
      qm_base::optional("tag", &T::tag),
  };
};
