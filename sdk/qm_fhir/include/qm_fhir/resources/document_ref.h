// The record of a DocumentReference: a document (a note, a report, a scan) and where its content
// is, read from its FHIR R4 JSON form. Every member is optional (servers leave out much); members
// not kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct DocumentReferenceContent {
  std::optional<Attachment> attachment;
  std::optional<Coding> format;
};

struct DocumentReferenceContext {
  std::optional<std::vector<Reference>> encounter;
  std::optional<std::vector<CodeableConcept>> event;
  std::optional<Period> period;
  std::optional<CodeableConcept> facility_type;
  std::optional<CodeableConcept> practice_setting;
  std::optional<std::vector<Reference>> related;
};

struct FhirDocumentReference {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<Identifier> master_identifier;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::string> status;
  std::optional<std::string> doc_status;
  std::optional<CodeableConcept> type;
  std::optional<std::vector<CodeableConcept>> category;
  std::optional<Reference> subject;
  std::optional<std::string> date;
  std::optional<std::vector<Reference>> author;
  std::optional<Reference> custodian;
  std::optional<std::string> description;
  std::optional<std::vector<CodeableConcept>> security_label;
  std::optional<std::vector<DocumentReferenceContent>> content;
  std::optional<DocumentReferenceContext> context;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::DocumentReferenceContent> {
  using T = qm_fhir::resources::DocumentReferenceContent;
  static constexpr std::string_view name = "DocumentReferenceContent";
  static inline const auto fields = std::tuple{
      qm_base::optional("attachment", &T::attachment),
      qm_base::optional("format", &T::format),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::DocumentReferenceContext> {
  using T = qm_fhir::resources::DocumentReferenceContext;
  static constexpr std::string_view name = "DocumentReferenceContext";
  static inline const auto fields = std::tuple{
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("event", &T::event),
      qm_base::optional("period", &T::period),
      qm_base::optional("facilityType", &T::facility_type),
      qm_base::optional("practiceSetting", &T::practice_setting),
      qm_base::optional("related", &T::related),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirDocumentReference> {
  using T = qm_fhir::resources::FhirDocumentReference;
  static constexpr std::string_view name = "FhirDocumentReference";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("masterIdentifier", &T::master_identifier),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("status", &T::status),
      qm_base::optional("docStatus", &T::doc_status),
      qm_base::optional("type", &T::type),
      qm_base::optional("category", &T::category),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("date", &T::date),
      qm_base::optional("author", &T::author),
      qm_base::optional("custodian", &T::custodian),
      qm_base::optional("description", &T::description),
      qm_base::optional("securityLabel", &T::security_label),
      qm_base::optional("content", &T::content),
      qm_base::optional("context", &T::context),
  };
};
