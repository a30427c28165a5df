// The record of an AllergyIntolerance: a substance that harms the person, and the reactions seen,
// read from its FHIR R4 JSON form. Every member is optional (servers leave out much); members not
// kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct AllergyReaction {
  std::optional<CodeableConcept> substance;
  std::optional<std::vector<CodeableConcept>> manifestation;
  std::optional<std::string> description;
  std::optional<std::string> onset;
  std::optional<std::string> severity;
  std::optional<CodeableConcept> exposure_route;
  std::optional<std::vector<Annotation>> note;
};

struct FhirAllergyIntolerance {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<CodeableConcept> clinical_status;
  std::optional<CodeableConcept> verification_status;
  std::optional<std::string> type;
  std::optional<std::vector<std::string>> category;
  std::optional<std::string> criticality;
  std::optional<CodeableConcept> code;
  std::optional<Reference> patient;
  std::optional<Reference> encounter;
  std::optional<std::string> onset_date_time;
  std::optional<std::string> onset_string;
  std::optional<std::string> recorded_date;
  std::optional<Reference> recorder;
  std::optional<Reference> asserter;
  std::optional<std::string> last_occurrence;
  std::optional<std::vector<Annotation>> note;
  std::optional<std::vector<AllergyReaction>> reaction;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::AllergyReaction> {
  using T = qm_fhir::resources::AllergyReaction;
  static constexpr std::string_view name = "AllergyReaction";
  static inline const auto fields = std::tuple{
      qm_base::optional("substance", &T::substance),
      qm_base::optional("manifestation", &T::manifestation),
      qm_base::optional("description", &T::description),
      qm_base::optional("onset", &T::onset),
      qm_base::optional("severity", &T::severity),
      qm_base::optional("exposureRoute", &T::exposure_route),
      qm_base::optional("note", &T::note),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirAllergyIntolerance> {
  using T = qm_fhir::resources::FhirAllergyIntolerance;
  static constexpr std::string_view name = "FhirAllergyIntolerance";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("clinicalStatus", &T::clinical_status),
      qm_base::optional("verificationStatus", &T::verification_status),
      qm_base::optional("type", &T::type),
      qm_base::optional("category", &T::category),
      qm_base::optional("criticality", &T::criticality),
      qm_base::optional("code", &T::code),
      qm_base::optional("patient", &T::patient),
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("onsetDateTime", &T::onset_date_time),
      qm_base::optional("onsetString", &T::onset_string),
      qm_base::optional("recordedDate", &T::recorded_date),
      qm_base::optional("recorder", &T::recorder),
      qm_base::optional("asserter", &T::asserter),
      qm_base::optional("lastOccurrence", &T::last_occurrence),
      qm_base::optional("note", &T::note),
      qm_base::optional("reaction", &T::reaction),
  };
};
