// The record of a MedicationStatement: a medicine the person takes, took or will take, read from
// its FHIR R4 JSON form. Every member is optional (servers leave out much); members not kept are
// skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct FhirMedicationStatement {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::vector<Reference>> based_on;
  std::optional<std::vector<Reference>> part_of;
  std::optional<std::string> status;
  std::optional<std::vector<CodeableConcept>> status_reason;
  std::optional<CodeableConcept> category;
  std::optional<CodeableConcept> medication_codeable_concept;
  std::optional<Reference> medication_reference;
  std::optional<Reference> subject;
  std::optional<Reference> context;
  std::optional<std::string> effective_date_time;
  std::optional<Period> effective_period;
  std::optional<std::string> date_asserted;
  std::optional<Reference> information_source;
  std::optional<std::vector<Reference>> derived_from;
  std::optional<std::vector<CodeableConcept>> reason_code;
  std::optional<std::vector<Reference>> reason_reference;
  std::optional<std::vector<Annotation>> note;
  std::optional<std::vector<Dosage>> dosage;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirMedicationStatement> {
  using T = qm_fhir::resources::FhirMedicationStatement;
  static constexpr std::string_view name = "FhirMedicationStatement";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("basedOn", &T::based_on),
      qm_base::optional("partOf", &T::part_of),
      qm_base::optional("status", &T::status),
      qm_base::optional("statusReason", &T::status_reason),
      qm_base::optional("category", &T::category),
      qm_base::optional("medicationCodeableConcept", &T::medication_codeable_concept),
      qm_base::optional("medicationReference", &T::medication_reference),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("context", &T::context),
      qm_base::optional("effectiveDateTime", &T::effective_date_time),
      qm_base::optional("effectivePeriod", &T::effective_period),
      qm_base::optional("dateAsserted", &T::date_asserted),
      qm_base::optional("informationSource", &T::information_source),
      qm_base::optional("derivedFrom", &T::derived_from),
      qm_base::optional("reasonCode", &T::reason_code),
      qm_base::optional("reasonReference", &T::reason_reference),
      qm_base::optional("note", &T::note),
      qm_base::optional("dosage", &T::dosage),
  };
};
